// The settings dialog TForm1 as a model without a toolkit: its controls
// with their captions, places and states, and the handlers that load the
// settings file into them, enable them by method and save them back.
// zerbant-settings draws it; tests drive it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ControlKind { Label, Edit, DropDownList, Button, StaticText };

struct Control {
  std::string name;
  ControlKind kind = ControlKind::Label;
  std::string caption;  // labels: "\n" between the two lines of a caption
  int left = 0, top = 0, width = 0, height = 0;
  bool bold = false;
  std::string font;      // empty: the form's font
  int font_height = 0;   // pixels; 0: the form's
  bool centred = false;  // caption centred (the footer)
  int tab_order = -1;    // -1: not in the tab order
  bool enabled = true;
  std::string text;                // edits
  std::vector<std::string> items;  // the drop-down list
  int item_index = -1;             // -1: no item selected
};

class TForm1 {
 public:
  static constexpr int kClientWidth = 488;
  static constexpr int kClientHeight = 337;
  static constexpr char kCaption[] = "Zerbant configuration";
  static constexpr char kFont[] = "MS Sans Serif";
  static constexpr int kFontHeight = 11;
  static constexpr char kFooter[] = "Zerbant - one file, twenty-two ways to pack it";

  // A dialog on the given settings file; nothing is read until FormActivate.
  explicit TForm1(std::string iniPath);

  std::vector<Control>& Controls() { return controls_; }
  const std::vector<Control>& Controls() const { return controls_; }
  Control& Find(const std::string& name);  // throws std::out_of_range
  const Control& Find(const std::string& name) const;
  // The control names in tab order.
  std::vector<std::string> TabOrder() const;
  // The control that has the focus when the dialog opens.
  static constexpr char kFirstFocus[] = "hsk";

  // OnActivate: on the first activation only, loads the settings file into
  // the controls and runs hskClick. Later calls change nothing.
  void FormActivate();
  // OnSelect of hsk: enables the edits the selected method uses.
  void hskClick();
  // OnClick of Save: clamps the numbers, writes the twelve keys and sets
  // ModalResult to 1. When the file cannot be written the reason goes to
  // the message sink and the dialog stays open (ModalResult stays 0).
  void Button1Click();

  int ModalResult() const { return modal_result_; }
  const std::string& IniPath() const { return ini_path_; }

 private:
  std::string ini_path_;
  std::vector<Control> controls_;
  bool activate_pending_ = true;
  int modal_result_ = 0;
};

// What the ConfigurePacker export does: runs zerbant-settings from
// pluginDir on the settings file and waits for it. Without a display or
// without the program it says so through the message sink and changes
// nothing.
void ShowConfigDialog(const std::string& iniPath, const std::string& pluginDir);
