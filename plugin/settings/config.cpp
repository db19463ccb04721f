/*
 * Holds the settings dialog's model as plain data. The constructor lays out a fixed set of named
 * controls at pixel positions, fills the method list from the method table and numbers the tab
 * order. OnActivate fills the edits from the INI file once. OnMethodSelected then enables only the
 * edits the chosen method uses. OnSaveClicked parses, clamps and writes every setting, and sets
 * the modal result to 1 only when the file is saved; a view reads and writes the controls' fields
 * between these calls. ShowConfigDialog runs the separate settings program on the INI path and
 * waits for it.
 */
#include "config.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

#include "ini_file.h"
#include "method_table.h"
#include "numbers.h"
#include "platform.h"
#include "settings.h"

namespace {

// The row's place in kIntSettings, where the save keeps its value.
constexpr size_t IndexOf(const IntSetting* setting) { return static_cast<size_t>(setting - kIntSettings); }

Control MakeControl(const char* name, ControlKind kind, const char* caption, int left, int top, int width, int height) {
  Control control;
  control.name = name;
  control.kind = kind;
  control.caption = caption;
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  return control;
}

// About the mean width of a character of the dialog's bold 11-pixel font.
constexpr int kLabelCharWidth = 6;

Control MakeLabel(const char* name, const char* caption, int left, int top) {
  const bool two_lines = std::string_view(caption).find('\n') != std::string_view::npos;
  // Heights are 13 pixels for one line and 26 when the caption holds any newline, even for more
  // than two lines.
  Control label = MakeControl(name, ControlKind::kLabel, caption, left, top, 0, two_lines ? 26 : 13);
  // Labels size themselves to their caption.
  size_t longest = 0, run = 0;
  for (const char* p = caption; *p; ++p) {
    run = *p == '\n' ? 0 : run + 1;
    if (run > longest) longest = run;
  }
  // Width is the longest line times 6: for "Memory limit:\n(16-512, MB)" the lines are 13 and 12
  // characters, giving 78 pixels.
  label.width = static_cast<int>(longest) * kLabelCharWidth;
  label.bold = true;
  return label;
}

Control MakeEdit(const char* name, int left, int top, int width) {
  // Edits start empty and 21 pixels high; only position and width vary.
  return MakeControl(name, ControlKind::kEdit, "", left, top, width, 21);
}

}  // namespace

SettingsDialog::SettingsDialog(std::string ini_path) : ini_path_(std::move(ini_path)) {
  controls_ = {
      MakeLabel("memory_label", "Memory limit:\n(16-512, MB)", 8, 16),
      MakeEdit("memory_edit", 96, 16, 129),
      MakeLabel("order_label", "Order size:\n(2-16)", 8, 56),
      MakeEdit("order_edit", 96, 61, 129),
      MakeLabel("lzma_fast_bytes_label", "LZMA\nFast Bytes", 6, 99),
      MakeEdit("lzma_fast_bytes_edit", 96, 99, 129),
      MakeLabel("hook_memory_label", "FreeHOOK\nMemory size", 6, 139),
      MakeEdit("hook_memory_edit", 96, 139, 129),
      MakeLabel("hook_step_label", "FreeHOOK\nLZ Step", 8, 171),
      MakeEdit("hook_step_edit", 96, 176, 129),
      MakeLabel("block_size_label", "Block size (Kb)\nfor PPMZ, LZ", 248, 13),
      MakeEdit("block_size_edit", 352, 13, 129),
      MakeLabel("library_memory_label", "Mem value\nfor PAQ, etc.", 248, 56),
      MakeEdit("library_memory_edit", 352, 53, 129),
      MakeLabel("lzma_dictionary_label", "LZMA\nblock size, KB", 248, 99),
      MakeEdit("lzma_dictionary_edit", 352, 96, 129),
      MakeLabel("hook_limit_label", "FreeHOOK\nLimit", 248, 139),
      MakeEdit("hook_limit_edit", 351, 136, 129),
      MakeEdit("url_edit", 248, 176, 233),
      MakeLabel("url_label", "Optional comment for archives", 248, 203),
      MakeLabel("comment_label", "Enter default comment:", 8, 212),
      MakeEdit("comment_edit", 8, 233, 472),
      MakeLabel("method_label", "Select compression algoritm:", 6, 260),
      MakeControl("method_list", ControlKind::kDropDownList, "", 8, 279, 219, 21),
      MakeControl("save_button", ControlKind::kButton, "Save", 248, 275, 232, 25),
      MakeControl("footer", ControlKind::kStaticText, kFooter, 8, 306, 473, 24),
  };
  Control& method_list = Find("method_list");
  // Items follow kMethods order, and the list's index is what OnActivate sets from the file and
  // OnSaveClicked stores as the packer value.
  for (const methods::Method& m : methods::kMethods) method_list.items.emplace_back(m.name);
  Control& footer = Find("footer");
  footer.centred = true;
  footer.bold = true;
  footer.font = "Times New Roman";
  footer.font_height = 16;
  const char* tab_chain[] = {
      "method_list",          "save_button",      "memory_edit",     "order_edit",     "lzma_fast_bytes_edit",
      "lzma_dictionary_edit", "hook_memory_edit", "hook_limit_edit", "hook_step_edit", "library_memory_edit",
      "comment_edit",         "url_edit",         "footer",          "block_size_edit"};
  int order = 0;
  // Numbers run from 0 to 13 in this listing's order; controls not named keep their default tab
  // order.
  for (const char* name : tab_chain) Find(name).tab_order = order++;
}

Control& SettingsDialog::Find(const std::string& name) {
  for (Control& control : controls_)
    if (control.name == name) return control;
  // An unknown name throws std::out_of_range rather than creating a control.
  throw std::out_of_range("no control " + name);
}

const Control& SettingsDialog::Find(const std::string& name) const {
  return const_cast<SettingsDialog*>(this)->Find(name);
}

std::vector<std::string> SettingsDialog::TabOrder() const {
  std::vector<std::string> names;
  // Collects the controls numbered 0, then 1, and so on, stopping at the first number with none;
  // equal numbers appear in control order, and numbers past a gap are left out.
  for (int i = 0;; ++i) {
    const size_t before = names.size();
    for (const Control& control : controls_)
      if (control.tab_order == i) names.push_back(control.name);
    if (names.size() == before) return names;
  }
}

void SettingsDialog::OnActivate() {
  // Only the first activation loads; coming back to the window later must
  // keep what the user has typed.
  if (!activate_pending_) return;
  activate_pending_ = false;

  const IniFile ini(ini_path_);
  for (const IntSetting& setting : kIntSettings) {
    // The method row has no edit: its value lives in the list's index, set below.
    if (setting.shown == Shown::kAsMethod) continue;
    Find(setting.control).text =
        setting.shown == Shown::kAsStored
            ? ini.ReadString(kSettingsSection, setting.key, std::to_string(setting.dialog_default))
            : std::to_string(ini.ReadInteger(kSettingsSection, setting.key, setting.dialog_default));
  }
  Find("comment_edit").text = ini.ReadString(kSettingsSection, kCommentKey, DefaultDialogComment());
  Find("url_edit").text = ini.ReadString(kSettingsSection, kUrlKey, kDefaultUrl);
  const IntSetting& packer = IntSettingOf("packer");
  const int32_t method = ini.ReadInteger(kSettingsSection, packer.key, packer.dialog_default);
  // A stored method that FindMethod rejects leaves the list unselected at -1, which enables no
  // edits.
  Find("method_list").item_index = methods::FindMethod(method) ? method : -1;
  OnMethodSelected();
}

void SettingsDialog::OnMethodSelected() {
  // No selection enables none of them.
  const methods::Method* method = methods::FindMethod(Find("method_list").item_index);
  for (const IntSetting& setting : kIntSettings)
    if (setting.control) Find(setting.control).enabled = method && methods::UsesSetting(*method, setting.enabled_by);
  Find("comment_edit").enabled = true;
  Find("url_edit").enabled = true;
}

void SettingsDialog::OnSaveClicked() {
  // Disabled edits are taken and saved like the others.
  int32_t values[kIntSettingCount] = {};
  // Rows are parsed in kDialogParseOrder, and each value lands at its row's index in kIntSettings,
  // where the write loop finds it.
  for (const IntSetting* setting : kDialogParseOrder) {
    if (setting->shown == Shown::kAsMethod) {
      values[IndexOf(setting)] = Find("method_list").item_index;
      continue;
    }
    const int32_t value = ReadInt32Or(Find(setting->control).text, setting->dialog_default);
    // Unparsable text becomes the row's default, and every value is clamped: with a range of 16 to
    // 512, "1000" saves 512.
    values[IndexOf(setting)] = std::clamp(value, setting->dialog_min, setting->dialog_max);
  }

  IniFile ini(ini_path_);
  for (const IntSetting& setting : kIntSettings)
    ini.WriteInteger(kSettingsSection, setting.key, values[IndexOf(&setting)]);
  ini.WriteString(kSettingsSection, kCommentKey, Find("comment_edit").text);
  ini.WriteString(kSettingsSection, kUrlKey, Find("url_edit").text);
  std::string error;
  // On a failed save modal_result_ stays unchanged, so the view keeps the dialog open after the
  // message.
  if (!ini.Save(&error)) {
    zplat::ShowMessage("Settings not saved: " + error);
    return;
  }
  modal_result_ = 1;
}

void ShowConfigDialog(const std::string& ini_path, const std::string& plugin_dir) {
  if (!zplat::HaveDisplay()) {
    zplat::ShowMessage("No display for the settings dialog; the settings stay in " + ini_path);
    return;
  }
  const std::string program =
      plugin_dir.empty() ? std::string() : zplat::WithTrailingSlash(plugin_dir) + kSettingsProgramFileName;
  // The program must sit beside the plug-in as a regular file this process may execute; otherwise
  // the message names the path or the missing directory.
  if (program.empty() || !zplat::IsRegularFile(program) || ::access(program.c_str(), X_OK) != 0) {
    zplat::ShowMessage("The settings dialog needs " + std::string(kSettingsProgramFileName) + " beside the plug-in (" +
                       (program.empty() ? std::string("no plug-in directory") : program) + ")");
    return;
  }
  // Blocks until the program exits; a finished run shows nothing, whether the user saved or closed
  // the dialog.
  switch (zplat::RunAndWait(program, {ini_path})) {
    case zplat::RunOutcome::kNotStarted:
      zplat::ShowMessage("Cannot start " + program);
      break;
    case zplat::RunOutcome::kFailed:
      zplat::ShowMessage("The settings dialog could not be shown");
      break;
    case zplat::RunOutcome::kDone:
      break;
  }
}
