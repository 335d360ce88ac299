/*
 * Builds and runs the GTK window of one dialog from its WindowImpl tree. The constructor creates a
 * toplevel window with a header bar, a CSS class scoped to the template id, and a GtkFixed holding
 * one widget per child. It records each widget in m_widgets so later calls can find it by its
 * WindowImpl. Static GTK callbacks receive the view as user data and turn keys, clicks, close
 * requests, menu choices and paints into messages sent to the dialog's CWnd. The WindowView
 * overrides push model changes into the widgets, and RunUntilEnded spins a nested main loop until
 * QuitLoop.
 */
#include "dialog_view.h"

#include <string>
#include <vector>

#include "dialogs/app.h"
#include "dialogs/dialog_units.h"
#include "dialogs/wnd.h"

namespace {

// "&Open" -> "_Open", "&&" -> "&", "_" -> "__".
std::string toMnemonic(std::string_view text) {
  // Walks the text once. A lone '&' (including a trailing one) becomes GTK's mnemonic marker '_'.
  // A doubled '&' is emitted once and its second character skipped. A literal '_' is doubled so
  // GTK shows it instead of treating it as a marker.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Premultiplied cairo surface of 0xAARRGGBB pixels.
template <typename PixelAt>
Surface makeSurface(int32_t width, int32_t height, PixelAt pixelAt) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // The surface must be flushed before its memory is written directly.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // The data is null when cairo could not create the image surface; the surface is then returned
  // unpainted.
  if (data == nullptr) return surface;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stride bytes apart, which can be more than width * 4.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t argb = pixelAt(x, y);
      const uint32_t alpha = argb >> 24;
      uint32_t out = alpha << 24;
      for (int shift = 0; shift <= 16; shift += 8) {
        // Premultiplies each colour channel by alpha / 255 with rounding. For 0x80FF0000, red
        // becomes (255 * 128 + 127) / 255 = 128, giving 0x80800000.
        out |= ((((argb >> shift) & 0xFFu) * alpha + 127u) / 255u) << shift;
      }
      row[x] = out;
    }
  }
  // Tells cairo that the pixels were changed outside its own drawing calls.
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void paintBitmap(cairo_t* cr, const CBitmap& bitmap) {
  Surface surface =
      makeSurface(bitmap.Width(), bitmap.Height(), [&](int32_t x, int32_t y) { return bitmap.Pixel(x, y); });
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_paint(cr);
}

void paintIcon(cairo_t* cr, const Icon& icon) {
  Surface surface = makeSurface(icon.Width(), icon.Height(), [&](int32_t x, int32_t y) { return icon.Pixel(x, y); });
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_paint(cr);
}

GdkPixbuf* pixbufFromIcon(const Icon& icon, int size) {
  // Returns a new pixbuf reference that the caller must unref, or null. The icon is copied
  // unpremultiplied, splitting 0xAARRGGBB into the byte order R, G, B, A.
  GdkPixbuf* full = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.Width(), icon.Height());
  if (full == nullptr) return nullptr;
  guchar* pixels = gdk_pixbuf_get_pixels(full);
  const int stride = gdk_pixbuf_get_rowstride(full);
  for (int32_t y = 0; y < icon.Height(); ++y) {
    for (int32_t x = 0; x < icon.Width(); ++x) {
      const uint32_t argb = icon.Pixel(x, y);
      guchar* at = pixels + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * 4;
      at[0] = static_cast<guchar>(argb >> 16);
      at[1] = static_cast<guchar>(argb >> 8);
      at[2] = static_cast<guchar>(argb);
      at[3] = static_cast<guchar>(argb >> 24);
    }
  }
  // When the icon is not already size x size, it is scaled bilinearly to a square and the
  // full-size copy is released.
  if (size == icon.Width() && size == icon.Height()) return full;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

std::string dialogCss(const DialogTemplate& dialogTemplate) {
  // The provider is added for the whole screen, so the rules are scoped to a class named after the
  // template id. For id 100 they apply to .fcc-dialog-100 and everything inside it. Buttons and
  // entries drop GTK's minimum sizes and most padding so that they fit template-sized rectangles.
  const std::string cls = ".fcc-dialog-" + std::to_string(dialogTemplate.id);
  const std::string face = SubstituteDialogFace(dialogTemplate.fontFace);
  return cls + ", " + cls + " * { font-family: \"" + face + "\"; font-size: " +
         std::to_string(dialogTemplate.pointSize) + "pt; }\n" + cls +
         " button { min-height: 0; min-width: 0; padding: 0 4px; }\n" + cls +
         " entry { min-height: 0; padding: 0 3px; }\n";
}

bool takesFocus(ControlKind kind) {
  // These are the kinds Show may give initial focus to; Picture, Icon and Text controls are
  // skipped.
  return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton || kind == ControlKind::Edit;
}

}  // namespace

DialogView::DialogView(WindowImpl& root, const DialogTemplate& dialogTemplate, GtkWidget* owner) : m_root(root) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinks the floating reference, so the view holds m_window until the destructor destroys and
  // unrefs it.
  g_object_ref_sink(m_window);
  gtk_window_set_title(GTK_WINDOW(m_window), m_root.text.c_str());
  gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
  // With an owner, the dialog is modal, transient for the owner and centred on it; without one, it
  // is centred on the screen.
  if (owner != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner));
    gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  }

  // Title bar: caption, close (and minimise) buttons, and the window menu
  // behind the window's icon, where the system menu of a dialog lives.
  m_headerBar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(m_headerBar), m_root.text.c_str());
  // The close button is shown only when the dialog has a system menu.
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_headerBar), m_root.hasSystemMenu ? TRUE : FALSE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(m_headerBar),
                                       dialogTemplate.minimizeBox ? ":minimize,close" : ":close");
  if (m_root.hasSystemMenu) {
    // The menu button's image is set by IconsChanged, and its popup is built by BuildWindowMenu
    // when Show runs.
    m_menuButton = gtk_menu_button_new();
    gtk_widget_set_tooltip_text(m_menuButton, "Window menu");
    gtk_widget_set_can_focus(m_menuButton, FALSE);
    gtk_button_set_relief(GTK_BUTTON(m_menuButton), GTK_RELIEF_NONE);
    m_menuImage = gtk_image_new();
    gtk_button_set_image(GTK_BUTTON(m_menuButton), m_menuImage);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(m_headerBar), m_menuButton);
  }
  gtk_window_set_titlebar(GTK_WINDOW(m_window), m_headerBar);

  m_css = gtk_css_provider_new();
  const std::string css = dialogCss(dialogTemplate);
  // The error argument is null, so a CSS parse failure is ignored.
  gtk_css_provider_load_from_data(m_css, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(m_window), GTK_STYLE_PROVIDER(m_css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  m_content = gtk_fixed_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(m_content),
                              ("fcc-dialog-" + std::to_string(dialogTemplate.id)).c_str());
  // Rects are already pixels in the parent's client coordinates, so they are used directly for
  // sizes and positions.
  gtk_widget_set_size_request(m_content, m_root.rect.Width(), m_root.rect.Height());
  g_signal_connect(m_content, "draw", G_CALLBACK(OnContentDraw), this);
  gtk_container_add(GTK_CONTAINER(m_window), m_content);
  // The root maps to the toplevel window, so TextChanged and WidgetFor on the dialog itself
  // address the window.
  m_widgets[&m_root] = m_window;

  for (auto& child : m_root.children) {
    GtkWidget* widget = MakeControl(*child);
    gtk_widget_set_size_request(widget, child->rect.Width(), child->rect.Height());
    gtk_fixed_put(GTK_FIXED(m_content), widget, child->rect.left, child->rect.top);
    // The widget must be in m_widgets before EnabledChanged and ToolTipChanged run, because both
    // find it through WidgetFor.
    m_widgets[child.get()] = widget;
    EnabledChanged(*child);
    ToolTipChanged(*child);
    if (child->kind == ControlKind::DefPushButton) {
      // Each DefPushButton is made the window default in turn, so the last one in child order
      // stays the default.
      gtk_widget_set_can_default(widget, TRUE);
      gtk_window_set_default(GTK_WINDOW(m_window), widget);
    }
  }

  g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  // Runs last, after m_menuImage exists, so both the window icons and the menu image are set.
  IconsChanged();
}

DialogView::~DialogView() {
  // Ends a nested loop that is still running. It then removes a pending idle source so
  // OnPendingSysCommand cannot run on a destroyed view, and removes the screen-wide CSS provider
  // before freeing it.
  QuitLoop();
  if (m_pendingSource != 0) g_source_remove(m_pendingSource);
  gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(m_window), GTK_STYLE_PROVIDER(m_css));
  g_object_unref(m_css);
  gtk_widget_destroy(m_window);
  g_object_unref(m_window);
}

GtkWidget* DialogView::MakeControl(WindowImpl& control) {
  // Drawing areas and buttons carry "fcc-window" data pointing at their WindowImpl, which
  // OnControlDraw and OnButtonClicked read back. An Edit asks for one character of width so its
  // natural size does not exceed the size request. A Text label sits at the top left and wraps.
  GtkWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::Picture:
    case ControlKind::Icon:
      widget = gtk_drawing_area_new();
      g_object_set_data(G_OBJECT(widget), "fcc-window", &control);
      g_signal_connect(widget, "draw", G_CALLBACK(OnControlDraw), this);
      break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      widget = gtk_button_new_with_mnemonic(toMnemonic(control.text).c_str());
      g_object_set_data(G_OBJECT(widget), "fcc-window", &control);
      g_signal_connect(widget, "clicked", G_CALLBACK(OnButtonClicked), this);
      break;
    case ControlKind::Edit:
      widget = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
      gtk_entry_set_text(GTK_ENTRY(widget), control.text.c_str());
      break;
    case ControlKind::Text:
      widget = gtk_label_new(control.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0.0F);
      gtk_label_set_yalign(GTK_LABEL(widget), 0.0F);
      gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
      break;
  }
  return widget;
}

void DialogView::Show(bool focusFirstControl) {
  // The window menu is rebuilt on each Show, so system menu items appended before then appear.
  // Focus goes to the first child, in template order, whose kind takes focus.
  BuildWindowMenu();
  gtk_widget_show_all(m_window);
  if (focusFirstControl) {
    for (auto& child : m_root.children) {
      if (takesFocus(child->kind)) {
        gtk_widget_grab_focus(m_widgets[child.get()]);
        break;
      }
    }
  }
  gtk_window_present(GTK_WINDOW(m_window));
}

void DialogView::RunUntilEnded() {
  // Blocks in a nested GLib loop on the default context until QuitLoop. m_loop is reset to null
  // afterwards so that a later QuitLoop does nothing.
  m_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(m_loop);
  g_main_loop_unref(m_loop);
  m_loop = nullptr;
}

void DialogView::QuitLoop() {
  if (m_loop != nullptr) g_main_loop_quit(m_loop);
}

GtkWidget* DialogView::WidgetFor(const WindowImpl& window) const {
  const auto found = m_widgets.find(&window);
  return found != m_widgets.end() ? found->second : nullptr;
}

void DialogView::BuildWindowMenu() {
  // Does nothing without the menu button, that is, without a system menu. Each item's id is stored
  // as a pointer-sized integer under "fcc-command".
  if (m_menuButton == nullptr) return;
  GtkWidget* menu = gtk_menu_new();
  for (const CMenu::Item& item : m_root.systemMenu.Items()) {
    GtkWidget* entry = nullptr;
    if ((item.flags & MF_SEPARATOR) != 0) {
      entry = gtk_separator_menu_item_new();
    } else {
      entry = gtk_menu_item_new_with_mnemonic(toMnemonic(item.text).c_str());
      g_object_set_data(G_OBJECT(entry), "fcc-command", GUINT_TO_POINTER(static_cast<guint>(item.id)));
      g_signal_connect(entry, "activate", G_CALLBACK(OnMenuItemActivate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(m_menuButton), menu);
}

void DialogView::SendCommand(int id, WindowImpl* control) {
  CWnd* dialog = m_root.wrapper;
  if (dialog == nullptr) return;
  // Packs the id into the low word and BN_CLICKED into the high word, with the control as lParam
  // (null for keyboard commands). Nothing is sent when no CWnd is attached.
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), BN_CLICKED),
                      reinterpret_cast<LPARAM>(control));
}

void DialogView::SendSysCommandLater(UINT id) {
  // The command runs once the menu has closed, as a system command does.
  m_pendingSysCommand = id;
  // Only one request is pending at a time: a second call before the idle runs overwrites the id
  // and reuses the source, so only the latest command is sent.
  if (m_pendingSource == 0) m_pendingSource = g_idle_add(OnPendingSysCommand, this);
}

gboolean DialogView::OnPendingSysCommand(gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  // Cleared first so that the destructor does not remove a finished source and so that a new
  // request can schedule again.
  view->m_pendingSource = 0;
  if (CWnd* dialog = view->m_root.wrapper) dialog->SendMessage(WM_SYSCOMMAND, view->m_pendingSysCommand, 0);
  return G_SOURCE_REMOVE;
}

gboolean DialogView::OnKeyPress(GtkWidget* /*widget*/, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  // Returning TRUE stops GTK from handling Enter and Escape further, while FALSE passes every
  // other key on to the focused widget. For example, with no DefPushButton child, Enter sends
  // IDOK.
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      // Enter presses the default push button, or sends the OK command.
      int id = IDOK;
      for (auto& child : view->m_root.children) {
        if (child->kind == ControlKind::DefPushButton) {
          id = child->id;
          break;
        }
      }
      view->SendCommand(id, nullptr);
      return TRUE;
    }
    case GDK_KEY_Escape:
      view->SendCommand(IDCANCEL, nullptr);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean DialogView::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  if (CWnd* dialog = view->m_root.wrapper) dialog->SendMessage(WM_CLOSE);
  // Returning TRUE stops GTK from destroying the window on its own.
  return TRUE;  // the dialog decides; its window goes when it ends
}

gboolean DialogView::OnContentDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  WindowImpl& root = view->m_root;
  if (CWnd* dialog = root.wrapper) {
    // painting is true only while WM_PAINT is dispatched. The backing bitmap, if any, is drawn
    // after the message returns.
    root.painting = true;
    dialog->SendMessage(WM_PAINT);
    root.painting = false;
  }
  if (root.backing) paintBitmap(cr, *root.backing);
  return FALSE;  // the controls draw themselves afterwards
}

gboolean DialogView::OnControlDraw(GtkWidget* widget, cairo_t* cr, gpointer /*data*/) {
  auto* control = static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(widget), "fcc-window"));
  if (control == nullptr) return FALSE;
  // An Icon control reloads its icon from the application by imageId on every draw; a Picture
  // draws its backing bitmap only when it has one.
  if (control->kind == ControlKind::Icon) {
    if (CWinApp* app = AfxGetApp()) {
      if (HICON icon = app->LoadIcon(control->imageId)) paintIcon(cr, *icon);
    }
  } else if (control->backing) {
    paintBitmap(cr, *control->backing);
  }
  return FALSE;
}

void DialogView::OnButtonClicked(GtkButton* button, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  auto* control = static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(button), "fcc-window"));
  if (control != nullptr) view->SendCommand(control->id, control);
}

void DialogView::OnMenuItemActivate(GtkMenuItem* item, gpointer data) {
  auto* view = static_cast<DialogView*>(data);
  // The command id travels as pointer data set in BuildWindowMenu and is sent later, from an idle
  // callback.
  view->SendSysCommandLater(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "fcc-command")));
}

void DialogView::TextChanged(WindowImpl& window) {
  GtkWidget* widget = WidgetFor(window);
  if (widget == nullptr) return;
  // The dialog updates both the window title and the header bar. Buttons pass the new text through
  // toMnemonic, and Picture and Icon controls ignore it.
  if (window.isDialog) {
    gtk_window_set_title(GTK_WINDOW(widget), window.text.c_str());
    gtk_header_bar_set_title(GTK_HEADER_BAR(m_headerBar), window.text.c_str());
    return;
  }
  switch (window.kind) {
    case ControlKind::Edit:
      gtk_entry_set_text(GTK_ENTRY(widget), window.text.c_str());
      break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      gtk_button_set_label(GTK_BUTTON(widget), toMnemonic(window.text).c_str());
      break;
    case ControlKind::Text:
      gtk_label_set_text(GTK_LABEL(widget), window.text.c_str());
      break;
    default:
      break;
  }
}

void DialogView::EnabledChanged(WindowImpl& window) {
  if (GtkWidget* widget = WidgetFor(window)) gtk_widget_set_sensitive(widget, window.enabled ? TRUE : FALSE);
}

void DialogView::ToolTipChanged(WindowImpl& window) {
  if (GtkWidget* widget = WidgetFor(window)) {
    gtk_widget_set_tooltip_text(widget, window.toolTip.empty() ? nullptr : window.toolTip.c_str());
  }
}

std::optional<std::string> DialogView::CurrentText(const WindowImpl& window) const {
  GtkWidget* widget = WidgetFor(window);
  // Only Edit controls read their live text from GTK, so typed text is seen. Every other case
  // returns nullopt, and CWnd::GetWindowText then falls back to the stored text.
  if (widget == nullptr || window.isDialog || window.kind != ControlKind::Edit) return std::nullopt;
  return std::string(gtk_entry_get_text(GTK_ENTRY(widget)));
}

// Queues a redraw of the whole window, which reaches OnContentDraw and then the controls.
void DialogView::Invalidate() { gtk_widget_queue_draw(m_window); }

void DialogView::BackingChanged(WindowImpl& window) {
  if (GtkWidget* widget = WidgetFor(window)) gtk_widget_queue_draw(widget);
}

bool DialogView::IsIconic() const {
  GdkWindow* window = gtk_widget_get_window(m_window);
  return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void DialogView::Iconify() { gtk_window_iconify(GTK_WINDOW(m_window)); }

void DialogView::IconsChanged() {
  // Each present icon is converted at its own size, big first. The list and the pixbuf references
  // are released after they are handed to GTK.
  std::vector<GdkPixbuf*> icons;
  for (HICON icon : {m_root.bigIcon, m_root.smallIcon}) {
    if (icon != nullptr) {
      if (GdkPixbuf* pixbuf = pixbufFromIcon(*icon, icon->Width())) icons.push_back(pixbuf);
    }
  }
  GList* list = nullptr;
  for (GdkPixbuf* pixbuf : icons) list = g_list_append(list, pixbuf);
  gtk_window_set_icon_list(GTK_WINDOW(m_window), list);
  g_list_free(list);
  for (GdkPixbuf* pixbuf : icons) g_object_unref(pixbuf);

  if (m_menuImage != nullptr) {
    // The menu image prefers the small icon, scaled to 16 pixels, and falls back to a symbolic
    // icon name when neither icon is set.
    HICON menuIcon = m_root.smallIcon != nullptr ? m_root.smallIcon : m_root.bigIcon;
    if (menuIcon != nullptr) {
      GdkPixbuf* pixbuf = pixbufFromIcon(*menuIcon, 16);
      gtk_image_set_from_pixbuf(GTK_IMAGE(m_menuImage), pixbuf);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
    } else {
      gtk_image_set_from_icon_name(GTK_IMAGE(m_menuImage), "open-menu-symbolic", GTK_ICON_SIZE_MENU);
    }
  }
}

// Adds the widget's offset within the toplevel to the toplevel's screen origin. For example,
// origin (100, 200) and offset (10, 20) give (110, 220). The result is nullopt when there is no
// widget, no realized window, or the translation fails.
std::optional<CPoint> DialogView::ScreenOrigin(const WindowImpl& window) const {
  GtkWidget* widget = WidgetFor(window);
  GdkWindow* toplevel = gtk_widget_get_window(m_window);
  if (widget == nullptr || toplevel == nullptr) return std::nullopt;
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(toplevel, &originX, &originY);
  gint x = 0;
  gint y = 0;
  if (widget != m_window && !gtk_widget_translate_coordinates(widget, m_window, 0, 0, &x, &y)) return std::nullopt;
  return CPoint{originX + x, originY + y};
}
