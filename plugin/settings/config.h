// The settings dialog as a model without a toolkit: its controls with their
// captions, places and states, and the handlers that load the settings file
// into them, enable them by method and save them back. zerbant-settings
// draws it; tests drive it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ControlKind { kLabel, kEdit, kDropDownList, kButton, kStaticText };

struct Control {
  std::string name;
  ControlKind kind = ControlKind::kLabel;
  std::string caption;  // labels: "\n" between the two lines of a caption
  int left = 0, top = 0, width = 0, height = 0;
  bool bold = false;
  std::string font;      // empty: the dialog's font
  int font_height = 0;   // pixels; 0: the dialog's
  bool centred = false;  // caption centred (the footer)
  int tab_order = -1;    // -1: not in the tab order
  bool enabled = true;
  std::string text;                // edits
  std::vector<std::string> items;  // the drop-down list
  int item_index = -1;             // -1: no item selected
};

class SettingsDialog {
 public:
  static constexpr int kClientWidth = 488;
  static constexpr int kClientHeight = 337;
  static constexpr char kCaption[] = "Zerbant configuration";
  static constexpr char kFont[] = "MS Sans Serif";
  static constexpr int kFontHeight = 11;
  static constexpr char kFooter[] = "Zerbant - one file, twenty-two ways to pack it";

  // A dialog on the given settings file; nothing is read until OnActivate.
  explicit SettingsDialog(std::string ini_path);

  std::vector<Control>& Controls() { return controls_; }
  const std::vector<Control>& Controls() const { return controls_; }
  Control& Find(const std::string& name);  // throws std::out_of_range
  const Control& Find(const std::string& name) const;
  // The control names in tab order.
  std::vector<std::string> TabOrder() const;
  // The control that has the focus when the dialog opens.
  static constexpr char kFirstFocus[] = "method_list";

  // On the first activation only: loads the settings file into the
  // controls and runs OnMethodSelected. Later calls change nothing.
  void OnActivate();
  // A method was chosen in the list: enables the edits that method uses.
  void OnMethodSelected();
  // Save: clamps the numbers, writes the twelve keys and sets ModalResult
  // to 1. When the file cannot be written the reason goes to the message
  // sink and the dialog stays open (ModalResult stays 0).
  void OnSaveClicked();

  int ModalResult() const { return modal_result_; }
  const std::string& IniPath() const { return ini_path_; }

 private:
  std::string ini_path_;
  std::vector<Control> controls_;
  bool activate_pending_ = true;
  int modal_result_ = 0;
};

// What the ConfigurePacker export does: runs zerbant-settings from
// plugin_dir on the settings file and waits for it. Without a display or
// without the program it says so through the message sink and changes
// nothing.
void ShowConfigDialog(const std::string& ini_path, const std::string& plugin_dir);
