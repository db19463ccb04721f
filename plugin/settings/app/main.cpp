// zerbant-settings: draws the plug-in's settings dialog and its message
// boxes, so a host built on another toolkit never loads GTK itself.
//
//   zerbant-settings INI            the settings dialog on that file
//   zerbant-settings --message TEXT a modal message box
//
// The dialog's behaviour is the SettingsDialog model; this program only
// mirrors the model's controls into widgets and the user's input back.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "config.h"
#include "platform.h"

namespace {

// Applied to every window in the process; the "#footer" rule reaches the widget named "footer",
// because Build names each widget after its control.
const char kCss[] =
    "window, window * { font-family: \"MS Sans Serif\", \"Microsoft Sans Serif\", Sans; font-size: 11px; }\n"
    "entry { min-height: 0; padding: 0 3px; }\n"
    "button { min-height: 0; padding: 0 4px; }\n"
    "combobox button { min-height: 0; padding: 0 4px; }\n"
    "#footer label { font-family: \"Times New Roman\", Serif; font-size: 16px; font-weight: bold; }\n";

void InstallCss() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so dropping ours leaves the style in
  // place.
  g_object_unref(css);
}

// The window's own icon: a "Z" on a blue tile.
GdkPixbuf* MakeIcon() {
  // A 28-pixel square inset 2 pixels from each edge, then the letter's three segments stroked
  // across it in white.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.12, 0.30, 0.62);
  cairo_rectangle(cr, 2, 2, 28, 28);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 4);
  cairo_move_to(cr, 8, 9);
  cairo_line_to(cr, 24, 9);
  cairo_line_to(cr, 8, 23);
  cairo_line_to(cr, 24, 23);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // The pixbuf copies the pixels, so the surface can be freed at once; the caller owns the
  // returned reference.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, 32, 32);
  cairo_surface_destroy(surface);
  return pixbuf;
}

int RunMessage(const char* text) {
  // Passing the text through "%s" keeps any percent signs in it from being read as format
  // directives.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), "Zerbant");
  gtk_window_set_default_size(GTK_WINDOW(box), 320, -1);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  GdkPixbuf* icon = MakeIcon();
  gtk_window_set_icon(GTK_WINDOW(box), icon);
  g_object_unref(icon);
  // Blocks until the box is answered or closed; the answer is ignored and 0 is returned.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return 0;
}

// Mirrors a SettingsDialog into GTK widgets. Build must run before Run, since Run and the handlers
// find widgets by control name in the map Build fills. The model must outlive the view, which
// keeps only a reference to it.
class DialogView {
 public:
  explicit DialogView(SettingsDialog& dialog) : dialog_(dialog) {}

  void Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "settings_dialog");
    gtk_window_set_title(GTK_WINDOW(window_), SettingsDialog::kCaption);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    GdkPixbuf* icon = MakeIcon();
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    // Destroying the window, by Esc, a successful save or the close button, ends the main loop
    // that Run entered.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Esc closes without saving, as in a GTK dialog; connected after the
    // window's own handler, so a focused widget that uses Esc (an open list)
    // gets it first. The close button's delete event destroys the window
    // by default, which saves nothing either.
    g_signal_connect_after(window_, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, SettingsDialog::kClientWidth, SettingsDialog::kClientHeight);
    gtk_container_add(GTK_CONTAINER(window_), fixed);

    for (const Control& control : dialog_.Controls()) {
      GtkWidget* widget = MakeWidget(control);
      gtk_widget_set_name(widget, control.name.c_str());
      gtk_fixed_put(GTK_FIXED(fixed), widget, control.left, control.top);
      widgets_[control.name] = widget;
    }

    // The model's tab order, not GTK's top-to-bottom default.
    GList* chain = nullptr;
    for (const std::string& name : dialog_.TabOrder()) chain = g_list_append(chain, widgets_[name]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
#pragma GCC diagnostic pop
    g_list_free(chain);

    GtkWidget* save = widgets_["save_button"];
    gtk_widget_set_can_default(save, TRUE);
    // Since every entry activates the default, pressing Enter in any edit clicks Save.
    gtk_window_set_default(GTK_WINDOW(window_), save);
  }

  void Run() {
    // The window is activated as it opens: that is the model's first activation.
    dialog_.OnActivate();
    PushToView();
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(widgets_[SettingsDialog::kFirstFocus]);
    // Blocks until the window is destroyed, which quits the loop through the destroy handler.
    gtk_main();
  }

  GtkWindow* Window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  GtkWidget* MakeWidget(const Control& control) {
    GtkWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::kLabel: {
        widget = gtk_label_new(control.caption.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0);
        gtk_label_set_yalign(GTK_LABEL(widget), 0);
        if (control.bold) {
          PangoAttrList* attrs = pango_attr_list_new();
          pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
          gtk_label_set_attributes(GTK_LABEL(widget), attrs);
          pango_attr_list_unref(attrs);
        }
        break;
      }
      case ControlKind::kEdit:
        widget = gtk_entry_new();
        gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
        // Without this the entry asks for room for its default number of characters, which can
        // exceed the model's width; one character lets the size request decide.
        gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
        gtk_widget_set_size_request(widget, control.width, control.height);
        break;
      case ControlKind::kDropDownList:
        widget = gtk_combo_box_text_new();
        for (const std::string& item : control.items)
          gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), item.c_str());
        gtk_widget_set_size_request(widget, control.width, control.height);
        g_signal_connect(widget, "changed", G_CALLBACK(OnMethodChanged), this);
        break;
      case ControlKind::kButton:
        widget = gtk_button_new_with_label(control.caption.c_str());
        gtk_widget_set_size_request(widget, control.width, control.height);
        // Any button control runs the save handler.
        g_signal_connect(widget, "clicked", G_CALLBACK(OnSaveClicked), this);
        break;
      case ControlKind::kStaticText: {
        // A sunken frame around a label stands in for bordered static text; centring sets both
        // line justification and the label's horizontal placement.
        widget = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(widget), GTK_SHADOW_IN);
        GtkWidget* label = gtk_label_new(control.caption.c_str());
        gtk_label_set_justify(GTK_LABEL(label), control.centred ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
        gtk_label_set_xalign(GTK_LABEL(label), control.centred ? 0.5f : 0.0f);
        gtk_container_add(GTK_CONTAINER(widget), label);
        gtk_widget_set_size_request(widget, control.width, control.height);
        break;
      }
    }
    return widget;
  }

  void PushToView() {
    // Setting the list's active item emits "changed"; the flag makes OnMethodChanged ignore it, so
    // loading values does not re-run the model's method logic.
    updating_ = true;
    for (const Control& control : dialog_.Controls()) {
      GtkWidget* widget = widgets_[control.name];
      if (control.kind == ControlKind::kEdit) gtk_entry_set_text(GTK_ENTRY(widget), control.text.c_str());
      if (control.kind == ControlKind::kDropDownList)
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), control.item_index);
      gtk_widget_set_sensitive(widget, control.enabled);
    }
    updating_ = false;
  }

  void PullFromView() {
    for (Control& control : dialog_.Controls()) {
      GtkWidget* widget = widgets_[control.name];
      // Only edits and the list carry input back; an empty list selection comes back as -1.
      if (control.kind == ControlKind::kEdit) control.text = gtk_entry_get_text(GTK_ENTRY(widget));
      if (control.kind == ControlKind::kDropDownList)
        control.item_index = gtk_combo_box_get_active(GTK_COMBO_BOX(widget));
    }
  }

  static void OnMethodChanged(GtkComboBox* combo, gpointer self) {
    auto* view = static_cast<DialogView*>(self);
    if (view->updating_) return;
    // Only the list's index goes to the model here; typed edits stay in the widgets until Save
    // pulls them.
    view->dialog_.Find("method_list").item_index = gtk_combo_box_get_active(combo);
    view->dialog_.OnMethodSelected();
    view->updating_ = true;
    // Only sensitivity is re-pushed, not text, so what the user typed survives a change of method.
    for (const Control& control : view->dialog_.Controls())
      gtk_widget_set_sensitive(view->widgets_[control.name], control.enabled);
    view->updating_ = false;
  }

  static gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer) {
    // Only a bare Esc closes: with Shift, Ctrl or another default modifier held, FALSE lets the
    // key pass on.
    if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
    gtk_widget_destroy(window);
    return TRUE;
  }

  static void OnSaveClicked(GtkButton*, gpointer self) {
    auto* view = static_cast<DialogView*>(self);
    view->PullFromView();
    view->dialog_.OnSaveClicked();
    // ModalResult is 1 only after a successful save; otherwise the error went to the message sink
    // and the window stays open.
    if (view->dialog_.ModalResult() == 1) gtk_widget_destroy(view->window_);
  }

  SettingsDialog& dialog_;
  GtkWidget* window_ = nullptr;
  std::map<std::string, GtkWidget*> widgets_;
  // True while the view itself writes to widgets, so signal handlers can tell those changes from
  // the user's.
  bool updating_ = false;
};

int Usage() {
  std::fprintf(stderr, "usage: zerbant-settings SETTINGS-FILE\n       zerbant-settings --message TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool message = argc == 3 && std::strcmp(argv[1], "--message") == 0;
  // Example: "--message TEXT" shows a box and one plain argument opens the dialog, while
  // "--message" alone, no arguments or extra ones print usage.
  if (!message && (argc != 2 || std::strcmp(argv[1], "--message") == 0)) return Usage();
  // No GTK options are taken from the command line: the arguments are ours.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zerbant-settings: cannot open the display\n");
    return 2;
  }
  // Styles go in before either mode, so the message box uses the dialog's font.
  InstallCss();
  if (message) return RunMessage(argv[2]);

  SettingsDialog dialog(argv[1]);
  DialogView view(dialog);
  view.Build();
  // A failed save is told in a box over the dialog, which stays open.
  zplat::SetMessageSink([&view](const std::string& text) {
    GtkWidget* box =
        gtk_message_dialog_new(view.Window(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Zerbant");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  });
  view.Run();
  // The exit status is 0 whether the dialog saved or was closed without saving.
  return 0;
}
