/*
 * Tests the settings dialog model: its layout, captions and tab chain, how it loads stored values
 * on activation, which numeric fields each compression method enables, and how Save clamps values,
 * writes them and reports failures. The layout checks work from geometry alone: LabelsOfFields
 * pairs each edit or drop-down list with the label a reader would take for its caption, so most
 * tests find a field by the words the user reads rather than by its control name. Recorder
 * captures the messages sent through zplat's message sink for as long as it lives. DialogTest
 * gives each test a fresh temporary directory and settings path, and ShowDialogTest restores the
 * display variables it changes. The tests follow the dialog's call order: construct, OnActivate to
 * load, change controls, then OnMethodSelected or OnSaveClicked.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "ini_file.h"
#include "platform.h"
#include "settings.h"
#include "test_util.h"

namespace {

// The control names of the nine numeric edits, in the same order as kNumericCaptions, for checks
// that go by name instead of through labels.
const char* const kNumeric[] = {"memory_edit",         "order_edit",           "block_size_edit",
                                "library_memory_edit", "lzma_fast_bytes_edit", "lzma_dictionary_edit",
                                "hook_memory_edit",    "hook_limit_edit",      "hook_step_edit"};

// Collects the names from kNumeric whose control is enabled, so a test can compare the whole
// enabled set in one expectation.
std::set<std::string> EnabledNumeric(const SettingsDialog& dialog) {
  std::set<std::string> on;
  for (const char* name : kNumeric)
    if (dialog.Find(name).enabled) on.insert(name);
  return on;
}

// Where a control is drawn; right and bottom are one past its last pixel.
struct Box {
  int left, top, right, bottom;
};

// Turns width and height into exclusive edges: a control at left 10 with width 5 gets right 15.
Box BoxOf(const Control& c) { return {c.left, c.top, c.left + c.width, c.top + c.height}; }

bool Overlap(const Box& a, const Box& b) {
  // The comparisons are strict, so boxes that only share an edge do not overlap; for example, one
  // ending at right 15 and the next starting at left 15.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Each of these is one axis of Overlap: SameRow asks whether the vertical ranges meet, and
// SameColumn asks whether the horizontal ranges meet.
bool SameRow(const Box& a, const Box& b) { return a.top < b.bottom && b.top < a.bottom; }
bool SameColumn(const Box& a, const Box& b) { return a.left < b.right && b.left < a.right; }

// Only edits and drop-down lists count as fields; labels, static text and buttons do not.
bool IsField(const Control& c) { return c.kind == ControlKind::kEdit || c.kind == ControlKind::kDropDownList; }

// The label a reader takes for each field's caption: the nearest label to
// its left on its row with no other control in between; for a field without
// one, the nearest remaining label right above it, else right below it.
std::map<std::string, const Control*> LabelsOfFields(const SettingsDialog& dialog) {
  // best_gap starts one above this, so a caption is accepted at a gap of 0 to 12 inclusive.
  constexpr int kLineGap = 12;  // the most space between a field and a caption above or below it
  std::map<std::string, const Control*> label_of;
  // Labels given out so far; the above and below passes skip these, so a label used in one pass is
  // not used again.
  std::set<const Control*> taken;
  std::vector<const Control*> fields, labels;
  for (const Control& c : dialog.Controls()) {
    if (IsField(c)) fields.push_back(&c);
    if (c.kind == ControlKind::kLabel) labels.push_back(&c);
  }
  // Every control except the label and field being paired is tested against the gap, so a button
  // or another label in between blocks the pairing.
  auto nothing_between = [&](const Control* a, const Control* b, const Box& gap) {
    for (const Control& c : dialog.Controls())
      if (&c != a && &c != b && Overlap(BoxOf(c), gap)) return false;
    return true;
  };
  for (const Control* field : fields) {
    const Box field_box = BoxOf(*field);
    const Control* best = nullptr;
    for (const Control* label : labels) {
      const Box label_box = BoxOf(*label);
      // A label qualifies only if it shares some vertical extent with the field and its right edge
      // is at or before the field's left edge.
      if (!SameRow(label_box, field_box) || label_box.right > field_box.left) continue;
      // The gap runs from the label's right edge to the field's left edge, over the rows both
      // occupy. For example, a label spanning x 10..30 and y 0..20, with a field at left 40
      // spanning y 5..25, gives the gap {30, 5, 40, 20}.
      const Box between = {label_box.right, std::max(label_box.top, field_box.top), field_box.left,
                           std::min(label_box.bottom, field_box.bottom)};
      if (!nothing_between(label, field, between)) continue;
      // The label with the greatest right edge is nearest the field and wins; on a tie, the label
      // earlier in control order is kept.
      if (!best || label_box.right > BoxOf(*best).right) best = label;
    }
    if (best) {
      label_of[field->name] = best;
      taken.insert(best);
    }
  }
  // The above pass runs over all unlabelled fields before the below pass starts. So a label
  // sitting just below one field and just above another goes to the field beneath it.
  for (bool above : {true, false}) {
    for (const Control* field : fields) {
      if (label_of.count(field->name)) continue;
      const Box field_box = BoxOf(*field);
      const Control* best = nullptr;
      int best_gap = kLineGap + 1;
      for (const Control* label : labels) {
        const Box label_box = BoxOf(*label);
        // A negative gap means the label lies on the other side of the field, or overlaps it
        // vertically.
        const int gap = above ? field_box.top - label_box.bottom : label_box.top - field_box.bottom;
        // Only a strictly smaller gap replaces the current best, so ties keep the earlier label.
        // Fields are handled in control order, so an earlier field gets first pick.
        if (taken.count(label) || !SameColumn(label_box, field_box) || gap < 0 || gap >= best_gap) continue;
        best = label;
        best_gap = gap;
      }
      if (best) {
        label_of[field->name] = best;
        taken.insert(best);
      }
    }
  }
  // A field with no qualifying label is absent from the map, not mapped to null.
  return label_of;
}

// The field a user finds under this caption.
Control& FieldLabelled(SettingsDialog& dialog, const std::string& caption) {
  // Layout is recomputed on every call. The map is walked in field-name order, so if two labels
  // shared a caption, the field whose name sorts first would be returned.
  for (const auto& [field, label] : LabelsOfFields(dialog))
    if (label->caption == caption) return dialog.Find(field);
  // The exception escapes into the test body, and gtest reports it as a failure of that test.
  throw std::out_of_range("no field labelled " + caption);
}

// What a user reads on a control in the tab chain: a field by its label,
// the others by their own caption.
std::string ReadAs(const SettingsDialog& dialog, const Control& c) {
  // A non-field is read by its own caption, which may be empty.
  if (!IsField(c)) return c.caption;
  const auto labels = LabelsOfFields(dialog);
  const auto it = labels.find(c.name);
  // An unlabelled field reads as "(no label) " plus its name, so a failed sequence comparison
  // shows which control lacks a caption.
  return it == labels.end() ? "(no label) " + c.name : it->second->caption;
}

// The labels' captions, as the user reads them.
const char kMemoryCaption[] = "Memory limit:\n(16-512, MB)";
// Each "\n" splits a label over two lines; the caption strings must match the dialog's text
// exactly, line break included.
const char kOrderCaption[] = "Order size:\n(2-16)";
const char kBlockCaption[] = "Block size (Kb)\nfor PPMZ, LZ";
const char kLibraryMemoryCaption[] = "Mem value\nfor PAQ, etc.";
const char kLzmaFastBytesCaption[] = "LZMA\nFast Bytes";
const char kLzmaDictionaryCaption[] = "LZMA\nblock size, KB";
const char kHookMemoryCaption[] = "FreeHOOK\nMemory size";
const char kHookLimitCaption[] = "FreeHOOK\nLimit";
const char kHookStepCaption[] = "FreeHOOK\nLZ Step";
const char kUrlCaption[] = "Optional comment for archives";
const char kCommentCaption[] = "Enter default comment:";
const char kMethodCaption[] = "Select compression algoritm:";
// The captions of the nine numeric fields, in the same order as kNumeric.
const char* const kNumericCaptions[] = {kMemoryCaption,        kOrderCaption,         kBlockCaption,
                                        kLibraryMemoryCaption, kLzmaFastBytesCaption, kLzmaDictionaryCaption,
                                        kHookMemoryCaption,    kHookLimitCaption,     kHookStepCaption};

// The numeric fields that can be typed into, by their captions.
std::set<std::string> EnabledCaptions(SettingsDialog& dialog) {
  // This is the caption-based twin of EnabledNumeric; it throws through FieldLabelled if any
  // numeric caption labels no field.
  std::set<std::string> on;
  for (const char* caption : kNumericCaptions)
    if (FieldLabelled(dialog, caption).enabled) on.insert(caption);
  return on;
}

class Recorder {
 public:
  // Each message is appended to the vector. The destructor sets the sink to null, so if two
  // recorders were nested, the inner one's destruction would stop the outer one's recording too.
  Recorder() {
    zplat::SetMessageSink([this](const std::string& t) { messages.push_back(t); });
  }
  ~Recorder() { zplat::SetMessageSink(nullptr); }
  std::vector<std::string> messages;
};

class DialogTest : public ::testing::Test {
 protected:
  // dir_ is declared before path_, so it is built first; path_'s initialiser reads dir_.Path().
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string path_ = dir_.Path() + kSettingsFileName;
};

TEST(DialogLayout, EveryControlInsideTheDialogAndNoneOverlap) {
  // No file is read here: the layout tests never call OnActivate, so the path is only a
  // placeholder.
  const SettingsDialog dialog("unused.ini");
  const std::vector<Control>& controls = dialog.Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control& c = controls[i];
    const Box b = BoxOf(c);
    EXPECT_GT(c.width, 0) << c.name;
    EXPECT_GT(c.height, 0) << c.name;
    EXPECT_GE(b.left, 0) << c.name;
    EXPECT_GE(b.top, 0) << c.name;
    EXPECT_LE(b.right, SettingsDialog::kClientWidth) << c.name;
    EXPECT_LE(b.bottom, SettingsDialog::kClientHeight) << c.name;
    // Starting j at i + 1 tests each pair once and never tests a control against itself.
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(Overlap(b, BoxOf(controls[j]))) << c.name << " and " << controls[j].name;
  }
}

TEST(DialogLayout, TheTextsAreTheSystemsOwn) {
  const SettingsDialog dialog("unused.ini");
  EXPECT_STREQ(SettingsDialog::kCaption, "Zerbant configuration");
  // A multiset, so a caption drawn twice fails the comparison. Only non-empty captions are
  // inserted, so edits and the list add nothing here.
  std::multiset<std::string> captions, expected = {kMemoryCaption,
                                                   kOrderCaption,
                                                   kBlockCaption,
                                                   kLibraryMemoryCaption,
                                                   kLzmaFastBytesCaption,
                                                   kLzmaDictionaryCaption,
                                                   kHookMemoryCaption,
                                                   kHookLimitCaption,
                                                   kHookStepCaption,
                                                   kUrlCaption,
                                                   kCommentCaption,
                                                   kMethodCaption,
                                                   "Save",
                                                   SettingsDialog::kFooter};
  std::vector<std::string> items;
  for (const Control& c : dialog.Controls()) {
    if (!c.caption.empty()) captions.insert(c.caption);
    // Captions are drawn in bold; edits and the list show the user's values.
    EXPECT_EQ(c.bold, c.kind == ControlKind::kLabel || c.kind == ControlKind::kStaticText) << c.name;
    // Keeps the items of the drop-down list; the dialog is expected to have exactly one.
    if (c.kind == ControlKind::kDropDownList) items = c.items;
  }
  EXPECT_EQ(captions, expected);
  // Positions matter to later tests: PPMZ is 4, ABC 10, LZMA 11, BZIP2 13 and ZZIP 21, and these
  // are the packer values stored and saved.
  EXPECT_EQ(items, (std::vector<std::string>{"PPMd", "HA HSC", "HA ASC", "PPMd-J", "PPMZ",  "LPAQ8", "PAQ8P", "QUAD",
                                             "BALZ", "BBB",    "ABC",    "LZMA",   "S3A",   "BZIP2", "PAQ9A", "HOOK",
                                             "BZIP", "PPMVC",  "LZPX",   "OCAMYD", "SynLZ", "ZZIP"}));
  const Control& footer = dialog.Find("footer");
  EXPECT_EQ(footer.font, "Times New Roman");
  EXPECT_EQ(footer.font_height, 16);
  EXPECT_TRUE(footer.centred);
}

TEST(DialogLayout, TabGoesThroughEveryInputOnceInTheDialogsOrder) {
  const SettingsDialog dialog("unused.ini");
  const std::vector<std::string> chain = dialog.TabOrder();
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front(), SettingsDialog::kFirstFocus) << "the focus starts at the head of the chain";
  std::set<std::string> in_chain(chain.begin(), chain.end());
  EXPECT_EQ(in_chain.size(), chain.size()) << "no control twice";
  // Every non-label control, including the footer and Save, must be in the chain exactly once; no
  // label may be in it.
  for (const Control& c : dialog.Controls())
    EXPECT_EQ(in_chain.count(c.name) == 1, c.kind != ControlKind::kLabel) << c.name;
  // The order is the dialog's own, not the reading order: from the method
  // list straight to Save, then the left column, the comment and web
  // address, and the block size last.
  std::vector<std::string> seen;
  // Each name is turned into what a reader sees, so the expected order below can be written as
  // captions.
  for (const std::string& name : chain) seen.push_back(ReadAs(dialog, dialog.Find(name)));
  EXPECT_EQ(seen, (std::vector<std::string>{kMethodCaption, "Save", kMemoryCaption, kOrderCaption,
                                            kLzmaFastBytesCaption, kLzmaDictionaryCaption, kHookMemoryCaption,
                                            kHookLimitCaption, kHookStepCaption, kLibraryMemoryCaption, kCommentCaption,
                                            kUrlCaption, SettingsDialog::kFooter, kBlockCaption}));
}

TEST(DialogLayout, EachLabelSitsNextToOneField) {
  const SettingsDialog dialog("unused.ini");
  // Three rules together: every field has a label, no label serves two fields, and the count of
  // labels used equals the count of labels, so no label stands alone.
  const auto labels = LabelsOfFields(dialog);
  std::set<const Control*> used;
  for (const Control& c : dialog.Controls()) {
    if (!IsField(c)) continue;
    ASSERT_TRUE(labels.count(c.name)) << c.name << " has no label beside it";
    EXPECT_TRUE(used.insert(labels.at(c.name)).second) << labels.at(c.name)->caption << " labels two fields";
  }
  size_t label_count = 0;
  for (const Control& c : dialog.Controls()) label_count += c.kind == ControlKind::kLabel;
  EXPECT_EQ(used.size(), label_count) << "a label that names no field";
}

TEST_F(DialogTest, EachFieldShowsAndSavesTheKeyOfItsLabel) {
  struct Row {
    const char* caption;
    const char* key;
    const char* stored;  // distinct, within the ranges
    const char* typed;
  };
  const Row rows[] = {
      {kHookMemoryCaption, "hookmem", "300", "301"},
      {kHookLimitCaption, "hooklimit", "3", "11"},
      {kHookStepCaption, "hookstep", "4", "12"},
      {kLzmaFastBytesCaption, "lzmafb", "6", "13"},
      {kLzmaDictionaryCaption, "lzmabs", "129", "130"},
      {kMemoryCaption, "memory", "7", "14"},
      {kOrderCaption, "order", "8", "15"},
      {kBlockCaption, "block", "10", "16"},
      {kLibraryMemoryCaption, "lmem", "9", "5"},
      {kCommentCaption, "comment", "my words", "your words"},
      {kUrlCaption, "url", "http://a/", "http://b/"},
  };
  // packer=4 selects PPMZ. The stored and typed values all differ, so a field bound to the wrong
  // key would show up.
  std::string text = "[main]\npacker=4\n";
  for (const Row& r : rows) text += std::string(r.key) + "=" + r.stored + "\n";
  Spit(path_, text);
  SettingsDialog dialog(path_);
  // Values are loaded on activation, not by the constructor.
  dialog.OnActivate();
  for (const Row& r : rows) {
    Control& field = FieldLabelled(dialog, r.caption);
    EXPECT_EQ(field.kind, ControlKind::kEdit) << r.caption;
    EXPECT_EQ(field.text, r.stored) << r.caption;
    field.text = r.typed;
  }
  Control& list = FieldLabelled(dialog, kMethodCaption);
  ASSERT_EQ(list.kind, ControlKind::kDropDownList);
  EXPECT_EQ(list.items.at(list.item_index), "PPMZ");
  list.item_index = 13;
  dialog.OnSaveClicked();
  // A ModalResult of 1 marks a successful save.
  ASSERT_EQ(dialog.ModalResult(), 1);
  const IniFile saved(path_);
  // The default "?" makes a missing key fail distinctly from a wrong value.
  for (const Row& r : rows) EXPECT_EQ(saved.ReadString("main", r.key, "?"), r.typed) << r.caption;
  EXPECT_EQ(saved.ReadInteger("main", "packer", -2), 13);
}

TEST_F(DialogTest, NoFileShowsTheDialogDefaultsAndLzma) {
  // Runs twice, first with no file and then with an empty one; both must show the same defaults.
  for (bool empty_file : {false, true}) {
    if (empty_file) Spit(path_, "");
    SettingsDialog dialog(path_);
    dialog.OnActivate();
    const std::map<std::string, std::string> shown = {
        {"memory_edit", "256"},
        {"order_edit", "16"},
        {"block_size_edit", "128"},
        {"library_memory_edit", "4"},
        {"lzma_fast_bytes_edit", "64"},
        {"lzma_dictionary_edit", "1024"},
        {"hook_memory_edit", "256"},
        {"hook_limit_edit", "2"},
        {"hook_step_edit", "255"},
        {"url_edit", kDefaultUrl},
        {"comment_edit", DefaultDialogComment()},
    };
    for (const auto& [name, text] : shown) EXPECT_EQ(dialog.Find(name).text, text) << name;
    EXPECT_EQ(DefaultDialogComment().find_first_of("\r\n"), std::string::npos);
    // With LZMA chosen, only its two fields may be enabled.
    EXPECT_EQ(dialog.Find("method_list").item_index, 11) << "LZMA is selected on a fresh install";
    EXPECT_EQ(EnabledNumeric(dialog), (std::set<std::string>{"lzma_fast_bytes_edit", "lzma_dictionary_edit"}));
    // The file exists afterwards only in the empty_file pass, where the test itself wrote it.
    EXPECT_EQ(zplat::Exists(path_), empty_file) << "opening the dialog writes nothing";
  }
}

TEST_F(DialogTest, StoredValuesShownAsTextOrAsNumbers) {
  // packer=25 is past the last index, 21, so nothing is selected and no numeric field is enabled.
  // memory "$20" is shown as 32, block "0x10" as 16, and order "abc" falls back to 16. An empty
  // url stays empty and does not revert to the default.
  Spit(path_,
       "[main]\nhookmem=7k\nlzmabs=$400\nmemory=$20\norder=abc\nblock=0x10\n"
       "packer=25\ncomment=my words\nurl=\n");
  SettingsDialog dialog(path_);
  dialog.OnActivate();
  EXPECT_EQ(dialog.Find("hook_memory_edit").text, "7k");        // as stored
  EXPECT_EQ(dialog.Find("lzma_dictionary_edit").text, "$400");  // as stored
  EXPECT_EQ(dialog.Find("memory_edit").text, "32");             // as a number
  EXPECT_EQ(dialog.Find("order_edit").text, "16");              // no number: the dialog default
  EXPECT_EQ(dialog.Find("block_size_edit").text, "16");
  EXPECT_EQ(dialog.Find("comment_edit").text, "my words");
  EXPECT_EQ(dialog.Find("url_edit").text, "");
  EXPECT_EQ(dialog.Find("method_list").item_index, -1);
  EXPECT_TRUE(EnabledNumeric(dialog).empty());
  EXPECT_TRUE(dialog.Find("comment_edit").enabled);
  EXPECT_TRUE(dialog.Find("url_edit").enabled);
}

TEST_F(DialogTest, OnlyTheFirstActivationLoads) {
  Spit(path_, "[main]\nmemory=100\n");
  SettingsDialog dialog(path_);
  // On the second activation, the changed file and the typed values are left alone.
  dialog.OnActivate();
  EXPECT_EQ(dialog.Find("memory_edit").text, "100");
  dialog.Find("memory_edit").text = "typed";
  dialog.Find("method_list").item_index = 0;
  Spit(path_, "[main]\nmemory=200\npacker=5\n");
  dialog.OnActivate();
  EXPECT_EQ(dialog.Find("memory_edit").text, "typed");
  EXPECT_EQ(dialog.Find("method_list").item_index, 0);
}

TEST(DialogEnabling, ChoosingAMethodEnablesTheFieldsItUses) {
  // The numeric fields each method uses, by what the user reads; every
  // other numeric field is greyed out.
  const std::set<std::string> ppmd = {kMemoryCaption, kOrderCaption}, block = {kBlockCaption},
                              library = {kLibraryMemoryCaption}, lzma = {kLzmaFastBytesCaption, kLzmaDictionaryCaption},
                              hook = {kHookMemoryCaption, kHookLimitCaption, kHookStepCaption}, none = {};
  // Method name to the captions it enables; the no-selection case expects none.
  const std::map<std::string, std::set<std::string>> uses = {
      {"PPMd", ppmd},     {"HA HSC", none},   {"HA ASC", none},  {"PPMd-J", ppmd},   {"PPMZ", block},
      {"LPAQ8", library}, {"PAQ8P", library}, {"QUAD", library}, {"BALZ", library},  {"BBB", library},
      {"ABC", none},      {"LZMA", lzma},     {"S3A", none},     {"BZIP2", library}, {"PAQ9A", library},
      {"HOOK", hook},     {"BZIP", library},  {"PPMVC", ppmd},   {"LZPX", library},  {"OCAMYD", library},
      {"SynLZ", block},   {"ZZIP", block},
  };
  SettingsDialog dialog("unused.ini");
  Control& list = FieldLabelled(dialog, kMethodCaption);
  ASSERT_EQ(list.items.size(), uses.size());
  // Starting at -1 also covers the case where no method is selected.
  for (int index = -1; index < static_cast<int>(list.items.size()); ++index) {
    list.item_index = index;
    dialog.OnMethodSelected();
    const std::string method = index < 0 ? "no selection" : list.items[index];
    EXPECT_EQ(EnabledCaptions(dialog), index < 0 ? none : uses.at(method)) << method;
    // The comment and URL fields stay enabled under every selection.
    EXPECT_TRUE(FieldLabelled(dialog, kCommentCaption).enabled) << method;
    EXPECT_TRUE(FieldLabelled(dialog, kUrlCaption).enabled) << method;
  }
}

TEST_F(DialogTest, SaveClampsEachValue) {
  struct Case {
    const char* control;
    const char* typed;
    const char* key;
    int32_t saved;
  };
  // A bad or out-of-range entry either clamps to a bound or falls back to the default. For memory,
  // "1000" gives 512, while "0" and "-5" give 1. "abc", an empty field and 2147483648 (past int32)
  // all give the default 256. "$20" gives 32, and leading spaces are skipped. lzmabs clamps to
  // 128..65536, so 0x20000 (131072) gives 65536. "$FFFFFFFF" in hookstep gives 1, the lower bound,
  // not the default 255.
  const Case cases[] = {
      {"memory_edit", "1000", "memory", 512},
      {"memory_edit", "0", "memory", 1},
      {"memory_edit", "abc", "memory", 256},
      {"memory_edit", "$20", "memory", 32},
      {"memory_edit", "-5", "memory", 1},
      {"memory_edit", "  12", "memory", 12},
      {"memory_edit", "2147483648", "memory", 256},
      {"memory_edit", "", "memory", 256},
      {"order_edit", "1", "order", 2},
      {"order_edit", "17", "order", 16},
      {"order_edit", "x", "order", 16},
      {"block_size_edit", "0", "block", 2},
      {"block_size_edit", "200000", "block", 131072},
      {"library_memory_edit", "10", "lmem", 9},
      {"library_memory_edit", "0", "lmem", 1},
      {"lzma_fast_bytes_edit", "300", "lzmafb", 273},
      {"lzma_fast_bytes_edit", "4", "lzmafb", 5},
      {"lzma_dictionary_edit", "100", "lzmabs", 128},
      {"lzma_dictionary_edit", "0x20000", "lzmabs", 65536},
      {"hook_memory_edit", "7k", "hookmem", 256},
      {"hook_memory_edit", "1", "hookmem", 2},
      {"hook_memory_edit", "65536", "hookmem", 65535},
      {"hook_limit_edit", "0", "hooklimit", 1},
      {"hook_limit_edit", "256", "hooklimit", 255},
      {"hook_step_edit", "0", "hookstep", 1},
      {"hook_step_edit", "$FFFFFFFF", "hookstep", 1},
  };
  for (const Case& c : cases) {
    // Removing the file first means each case saves from defaults, with nothing left over from the
    // previous case.
    zplat::RemoveFile(path_);
    SettingsDialog dialog(path_);
    dialog.OnActivate();
    dialog.Find("method_list").item_index = 10;  // ABC: every numeric edit disabled, saved all the same
    dialog.OnMethodSelected();
    dialog.Find(c.control).text = c.typed;
    dialog.OnSaveClicked();
    EXPECT_EQ(dialog.ModalResult(), 1);
    EXPECT_EQ(IniFile(path_).ReadInteger("main", c.key, -999), c.saved) << c.control << " = \"" << c.typed << "\"";
  }
}

TEST_F(DialogTest, SaveWithoutChangesWritesTwelveKeysInOrder) {
  SettingsDialog dialog(path_);
  dialog.OnActivate();
  // Before Save, the result is still 0.
  EXPECT_EQ(dialog.ModalResult(), 0);
  dialog.OnSaveClicked();
  EXPECT_EQ(dialog.ModalResult(), 1);
  // The keys come out in a fixed order: the hook keys, lzma, memory, order, block, lmem, packer,
  // comment, url. LZMA's index is saved as packer=11.
  EXPECT_EQ(Slurp(path_),
            "[main]\nhookmem=256\nhooklimit=2\nhookstep=255\nlzmafb=64\nlzmabs=1024\n"
            "memory=256\norder=16\nblock=128\nlmem=4\npacker=11\ncomment=" +
                DefaultDialogComment() + "\nurl=" + kDefaultUrl + "\n");
  // What the dialog saved is what the next pack reads.
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.memory_mb, 256);
  EXPECT_EQ(p.order, 16);
  EXPECT_EQ(p.method, 11);
  EXPECT_EQ(p.comment, DefaultDialogComment());
}

TEST_F(DialogTest, NoSelectionSavesMinusOne) {
  Spit(path_, "[main]\npacker=25\n");
  SettingsDialog dialog(path_);
  dialog.OnActivate();
  dialog.OnSaveClicked();
  EXPECT_EQ(IniFile(path_).ReadInteger("main", "packer", 0), -1);
}

TEST_F(DialogTest, SaveKeepsForeignLinesAndFlattensLineBreaks) {
  // A foreign section holding its own memory key, written with CRLF; it must come through byte for
  // byte.
  const std::string head = "; my notes\r\n[other]\r\nmemory=5\r\n\r\n";
  Spit(path_, head + "[Main]\r\nOrder = 3\r\nmine=keep me\r\n; tail\r\n");
  SettingsDialog dialog(path_);
  dialog.OnActivate();
  EXPECT_EQ(dialog.Find("order_edit").text, "3");
  dialog.Find("comment_edit").text = "line one\r\nline two";
  dialog.Find("url_edit").text = "http://a/\nb";
  dialog.Find("method_list").item_index = 21;
  dialog.OnSaveClicked();
  const std::string after = Slurp(path_);
  EXPECT_EQ(after.substr(0, head.size()), head);
  // The section is found without regard to case. "Order = 3" is rewritten in place as "order=3",
  // the foreign key "mine" is kept, and missing keys follow it. The file's CRLF endings are kept.
  EXPECT_NE(after.find("[Main]\r\norder=3\r\nmine=keep me\r\nhookmem=256\r\n"), std::string::npos) << after;
  // A "\r\n" becomes two spaces and a lone "\n" one space, as the comment check below also shows.
  // New keys go before the section's trailing comment.
  EXPECT_NE(after.find("url=http://a/ b\r\n; tail\r\n"), std::string::npos) << after;
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.comment, "line one  line two");
  EXPECT_EQ(p.method, 21);
}

TEST_F(DialogTest, UnwritableFileIsReportedAndTheDialogStaysOpen) {
  Recorder rec;
  // A file under /proc cannot be written, so the save fails: one message naming the path, and
  // ModalResult stays 0.
  SettingsDialog dialog("/proc/zerbant.ini");
  dialog.OnActivate();
  dialog.OnSaveClicked();
  EXPECT_EQ(dialog.ModalResult(), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find("/proc/zerbant.ini"), std::string::npos) << rec.messages[0];
}

TEST_F(DialogTest, OversizedFileIsShownButNotRewritten) {
  // The file is longer than IniFile::kMaxFile. It still loads (memory 100, packer 5), but the save
  // refuses it.
  const std::string text = "[main]\nmemory=100\npacker=5\n" + std::string(IniFile::kMaxFile, ';') + "\n";
  Spit(path_, text);
  Recorder rec;
  SettingsDialog dialog(path_);
  dialog.OnActivate();
  EXPECT_EQ(dialog.Find("memory_edit").text, "100");
  EXPECT_EQ(dialog.Find("method_list").item_index, 5);
  dialog.OnSaveClicked();
  EXPECT_EQ(dialog.ModalResult(), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find("too large"), std::string::npos) << rec.messages[0];
  EXPECT_EQ(Slurp(path_), text);
  // Only the settings file may remain, so the failed save leaves no extra file in the directory.
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{kSettingsFileName});
}

class ShowDialogTest : public DialogTest {
 protected:
  // An unset variable is stored as nullopt, and TearDown then unsets it instead of setting it to
  // an empty value.
  void SetUp() override {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* old = std::getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ShowDialogTest, WithoutDisplayOrProgramItSaysSoAndChangesNothing) {
  Spit(path_, "[main]\nmemory=1\n");
  struct Case {
    const char* what;
    const char* display;
    std::string plugin_dir;
    std::string said;  // how the message starts
  };
  const std::string needs = "The settings dialog needs zerbant-settings beside the plug-in (";
  // The no-program case points at the temporary directory, which holds only the settings file. The
  // unreachable case expects an empty prefix, which matches any text, but exactly one message is
  // still required.
  const Case cases[] = {
      {"no display", nullptr, ZERB_OUT_DIR, "No display for the settings dialog; the settings stay in " + path_},
      {"no program", ":0", dir_.Path(), needs + dir_.Path()},
      {"no plug-in directory", ":0", "", needs + "no plug-in directory)"},
      // The program is there but cannot reach the display: it ends at once.
      {"display unreachable", ":31999", ZERB_OUT_DIR, ""},
  };
  for (const Case& c : cases) {
    ::unsetenv("WAYLAND_DISPLAY");
    c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
    Recorder rec;
    auto start = std::chrono::steady_clock::now();
    ShowConfigDialog(path_, c.plugin_dir);
    // The 20-second bound makes sure a missing or unreachable display does not block.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
    ASSERT_EQ(rec.messages.size(), 1u) << c.what;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(rec.messages[0].rfind(c.said, 0), 0u) << c.what << ": " << rec.messages[0];
    // In every case the settings file and the directory stay as they were.
    EXPECT_EQ(Slurp(path_), "[main]\nmemory=1\n") << c.what;
    EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{kSettingsFileName}) << c.what;
  }
}

}  // namespace
