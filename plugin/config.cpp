/*
 * Holds the settings dialog as plain data together with its handlers. The constructor lays out the
 * controls, fills the method list and numbers the tab stops. FormActivate loads the settings file
 * into the edits once and calls hskClick, which enables the edits the chosen method uses.
 * Button1Click parses and clamps the numbers and writes each integer setting back, along with the
 * method index, comment and URL. The tables kEdits, kParseOrder and kEnabling tie each control
 * name to its settings key and method setting; EditOf and Find throw when a name is missing.
 * ShowConfigDialog starts a separate program to show the dialog and waits for it.
 */
#include "config.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "ini_file.h"
#include "method_table.h"
#include "numbers.h"
#include "platform.h"
#include "settings.h"

// Passed to posix_spawn below, so the settings program inherits this process's environment,
// DISPLAY and WAYLAND_DISPLAY included.
extern char** environ;

namespace {

// One numeric edit and the key it shows.
struct NumericEdit {
  // The name Find looks the control up by in controls_.
  const char* control;
  // The key in the settings section, and also the key that IntSettingOf and value_of look up.
  const char* key;
  bool shown_as_stored;  // read as text, else as an integer shown in decimal
};

// In the order FormActivate reads them.
constexpr NumericEdit kEdits[] = {
    {"hookmem", "hookmem", true}, {"hooklimit", "hooklimit", true}, {"hookstep", "hookstep", true},
    {"LZMAfb", "lzmafb", true},   {"LZMAbs", "lzmabs", true},       {"Edit1", "memory", false},
    {"Edit2", "order", false},    {"ppmblock", "block", false},     {"lpaqmem", "lmem", false},
};

// The order Save takes the numbers in.
constexpr const char* kParseOrder[] = {"Edit1",  "Edit2",   "ppmblock",  "lpaqmem", "LZMAfb",
                                       "LZMAbs", "hookmem", "hooklimit", "hookstep"};

// Linear search of kEdits by control name. A name missing from the table throws std::logic_error,
// so kParseOrder may list only names that kEdits holds.
const NumericEdit& EditOf(const char* control) {
  for (const NumericEdit& e : kEdits)
    if (std::string_view(e.control) == control) return e;
  throw std::logic_error("no edit");
}

// The edits of each setting of the method table.
struct Enabling {
  methods::MethodSetting setting;
  // Up to three control names, padded with nullptr; hskClick skips the null entries.
  const char* controls[3];
};

// Each of the nine edits of kEdits appears in exactly one row. hskClick disables them all first,
// so an edit left out of every row would stay disabled whatever method is chosen.
constexpr Enabling kEnabling[] = {
    {methods::kSettingMemoryOrder, {"Edit1", "Edit2", nullptr}},
    {methods::kSettingBlock, {"ppmblock", nullptr, nullptr}},
    {methods::kSettingLevel, {"lpaqmem", nullptr, nullptr}},
    {methods::kSettingLzma, {"LZMAfb", "LZMAbs", nullptr}},
    {methods::kSettingHook, {"hookmem", "hooklimit", "hookstep"}},
};

Control Make(const char* name, ControlKind kind, const char* caption, int left, int top, int width, int height) {
  Control c;
  c.name = name;
  c.kind = kind;
  c.caption = caption;
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  return c;
}

Control Label(const char* name, const char* caption, int left, int top) {
  // A caption with a line break gets two text lines of 13 pixels, 26 in all. The test only looks
  // for any break, so a third line would still get 26.
  bool two = std::string_view(caption).find('\n') != std::string_view::npos;
  Control c = Make(name, ControlKind::Label, caption, left, top, 0, two ? 26 : 13);
  // Labels size themselves to their caption.
  size_t longest = 0, run = 0;
  // The width is the longest line in characters at 7 pixels each. For the caption Memory limit:
  // over (16-512, MB), the lines have 13 and 12 characters, so the label is 91 wide.
  for (const char* p = caption; *p; ++p) {
    run = *p == '\n' ? 0 : run + 1;
    if (run > longest) longest = run;
  }
  c.width = static_cast<int>(longest) * 7;
  c.bold = true;
  return c;
}

// Every edit is 21 pixels high and starts with empty text until FormActivate fills it.
Control Edit(const char* name, int left, int top, int width) {
  return Make(name, ControlKind::Edit, "", left, top, width, 21);
}

}  // namespace

TForm1::TForm1(std::string iniPath) : ini_path_(std::move(iniPath)) {
  // Only places and captions are set here. Texts, the selection and enabled states wait for
  // FormActivate, and every edit starts enabled.
  controls_ = {
      Label("Label1", "Memory limit:\n(16-512, MB)", 8, 16),
      Edit("Edit1", 96, 16, 129),
      Label("Label2", "Order size:\n(2-16)", 8, 56),
      Edit("Edit2", 96, 61, 129),
      Label("Label9", "LZMA\nFast Bytes", 6, 99),
      Edit("LZMAfb", 96, 99, 129),
      Label("Label11", "FreeHOOK\nMemory size", 6, 139),
      Edit("hookmem", 96, 139, 129),
      Label("Label12", "FreeHOOK\nLZ Step", 8, 171),
      Edit("hookstep", 96, 176, 129),
      Label("Label6", "Block size (Kb)\nfor PPMZ, LZ", 248, 13),
      Edit("ppmblock", 352, 13, 129),
      Label("Label7", "Mem value\nfor PAQ, etc.", 248, 56),
      Edit("lpaqmem", 352, 53, 129),
      Label("Label8", "LZMA\nblock size, KB", 248, 99),
      Edit("LZMAbs", 352, 96, 129),
      Label("Label10", "FreeHOOK\nLimit", 248, 139),
      Edit("hooklimit", 351, 136, 129),
      Edit("url", 248, 176, 233),
      Label("Label5", "Optional comment for archives", 248, 203),
      Label("Label3", "Enter default comment:", 8, 212),
      Edit("cmtfield", 8, 233, 472),
      Label("Label4", "Select compression algoritm:", 6, 260),
      Make("hsk", ControlKind::DropDownList, "", 8, 279, 219, 21),
      Make("Button1", ControlKind::Button, "Save", 248, 275, 232, 25),
      Make("StaticText1", ControlKind::StaticText, kFooter, 8, 306, 473, 24),
  };
  Control& hsk = Find("hsk");
  // The list holds the methods in kMethods order. FormActivate and Button1Click store and load
  // item_index directly as the packer key.
  for (const methods::Method& m : methods::kMethods) hsk.items.emplace_back(m.name);
  Control& footer = Find("StaticText1");
  footer.centred = true;
  footer.bold = true;
  footer.font = "Times New Roman";
  footer.font_height = 16;
  // These fourteen controls get tab stops 0 through 13 in this order. The labels keep -1, and
  // TabOrder leaves them out.
  const char* tabs[] = {"hsk",     "Button1",   "Edit1",    "Edit2",   "LZMAfb",   "LZMAbs",      "hookmem",
                        "hooklimit", "hookstep", "lpaqmem", "cmtfield", "url", "StaticText1", "ppmblock"};
  int order = 0;
  for (const char* t : tabs) Find(t).tab_order = order++;
}

Control& TForm1::Find(const std::string& name) {
  for (Control& c : controls_)
    if (c.name == name) return c;
  throw std::out_of_range("no control " + name);
}

const Control& TForm1::Find(const std::string& name) const {
  // Reuses the non-const lookup; nothing is changed through the cast.
  return const_cast<TForm1*>(this)->Find(name);
}

std::vector<std::string> TForm1::TabOrder() const {
  std::vector<std::string> names;
  // Collects the controls numbered 0, 1, 2 and so on, taking equal numbers in controls_ order. It
  // stops at the first number no control holds, so a gap in the numbering hides every stop after
  // it.
  for (int i = 0;; ++i) {
    size_t before = names.size();
    for (const Control& c : controls_)
      if (c.tab_order == i) names.push_back(c.name);
    if (names.size() == before) return names;
  }
}

void TForm1::FormActivate() {
  // Only the first activation loads; coming back to the window later must
  // keep what the user has typed.
  if (!activate_pending_) return;
  activate_pending_ = false;

  const IniFile ini(ini_path_);
  for (const NumericEdit& e : kEdits) {
    const IntSetting& s = IntSettingOf(e.key);
    // The five hook and LZMA edits show the stored text as it is, even when it is not a number.
    // The others go through ReadInteger and are shown in decimal.
    Find(e.control).text = e.shown_as_stored
                               ? ini.ReadString(kSettingsSection, e.key, std::to_string(s.dialog_default))
                               : std::to_string(ini.ReadInteger(kSettingsSection, e.key, s.dialog_default));
  }
  Find("cmtfield").text = ini.ReadString(kSettingsSection, "comment", DefaultDialogComment());
  Find("url").text = ini.ReadString(kSettingsSection, "url", kDefaultUrl);
  int32_t packer = ini.ReadInteger(kSettingsSection, "packer", kDefaultPacker);
  // A stored packer that FindMethod does not know leaves the list with no selection, and hskClick
  // then disables every numeric edit.
  Find("hsk").item_index = methods::FindMethod(packer) ? packer : -1;
  // Runs after the selection is set, so the enabled states match the loaded method.
  hskClick();
}

void TForm1::hskClick() {
  // No selection enables none of them.
  const methods::Method* method = methods::FindMethod(Find("hsk").item_index);
  // Disabling first means an edit ends up enabled only when a setting of the chosen method lists
  // it.
  for (const NumericEdit& e : kEdits) Find(e.control).enabled = false;
  for (const Enabling& e : kEnabling) {
    const bool on = method && methods::UsesSetting(*method, e.setting);
    for (const char* name : e.controls)
      if (name) Find(name).enabled = on;
  }
  // The comment and URL apply to every method, so they stay enabled.
  Find("cmtfield").enabled = true;
  Find("url").enabled = true;
}

void TForm1::Button1Click() {
  // Disabled edits are taken and saved like the others.
  int32_t values[std::size(kParseOrder)];
  for (size_t i = 0; i < std::size(kParseOrder); ++i) {
    const IntSetting& s = IntSettingOf(EditOf(kParseOrder[i]).key);
    // Text that ReadInt32Or cannot take becomes the setting's dialog default before clamping. For
    // example, with lo 2 and hi 16, the text 40 is saved as 16.
    int32_t v = ReadInt32Or(Find(kParseOrder[i]).text, s.dialog_default);
    if (v < s.lo) v = s.lo;
    if (v > s.hi) v = s.hi;
    values[i] = v;
  }
  // Maps a settings key back to its parsed value through kParseOrder. A kIntSettings key with no
  // edit throws std::logic_error, and Save is never reached.
  auto value_of = [&](const char* key) {
    for (size_t i = 0; i < std::size(kParseOrder); ++i)
      if (std::string_view(EditOf(kParseOrder[i]).key) == key) return values[i];
    throw std::logic_error("no value");
  };

  IniFile ini(ini_path_);
  for (const IntSetting& s : kIntSettings) ini.WriteInteger(kSettingsSection, s.key, value_of(s.key));
  // No selection is saved as -1.
  ini.WriteInteger(kSettingsSection, "packer", Find("hsk").item_index);
  ini.WriteString(kSettingsSection, "comment", Find("cmtfield").text);
  ini.WriteString(kSettingsSection, "url", Find("url").text);
  std::string error;
  if (!ini.Save(&error)) {
    zplat::ShowMessage("Settings not saved: " + error);
    return;
  }
  modal_result_ = 1;
}

void ShowConfigDialog(const std::string& iniPath, const std::string& pluginDir) {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // Without an X11 or Wayland display named in the environment, no process is started.
  if (!((x && *x) || (w && *w))) {
    zplat::ShowMessage("No display for the settings dialog; the settings stay in " + iniPath);
    return;
  }
  const std::string prog = pluginDir.empty() ? std::string() : zplat::WithTrailingSlash(pluginDir) + "zerbant-settings";
  // The program must be a regular, executable file in the plug-in directory; an empty plug-in
  // directory gives no path to check.
  if (prog.empty() || !zplat::IsRegularFile(prog) || ::access(prog.c_str(), X_OK) != 0) {
    zplat::ShowMessage("The settings dialog needs zerbant-settings beside the plug-in (" +
                       (prog.empty() ? std::string("no plug-in directory") : prog) + ")");
    return;
  }
  // argv needs non-const strings, so the path and the settings file are copied into buffers that
  // outlive the call.
  std::string a0 = prog, a1 = iniPath;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  pid_t pid;
  // posix_spawn answers its error number directly rather than through errno.
  int err = ::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0) {
    zplat::ShowMessage("Cannot start " + prog);
    return;
  }
  int status = 0;
  // Retries only when a signal interrupted the wait; any other failure ends quietly, with no
  // message.
  while (::waitpid(pid, &status, 0) < 0) {
    // ECHILD: the host reaps its children itself; nothing is left to wait for.
    if (errno != EINTR) return;
  }
  // A nonzero exit code or an end by signal is reported; a clean exit needs no message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    zplat::ShowMessage("The settings dialog could not be shown");
}
