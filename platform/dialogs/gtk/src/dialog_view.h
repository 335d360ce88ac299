// A dialog on screen: a GTK window that mirrors the dialog's window and
// turns GTK events into messages.
#pragma once

#include <gtk/gtk.h>

#include <map>

#include "dialogs/resources.h"
#include "window_impl.h"

// Owns the GTK toplevel and its CSS provider until destruction, so it cannot be copied. The
// WindowImpl tree it mirrors must outlive it.
class DialogView final : public WindowView {
 public:
  // A null owner gives a non-modal window centred on the screen.
  DialogView(WindowImpl& root, const DialogTemplate& dialogTemplate, GtkWidget* owner);
  ~DialogView() override;
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  void Show(bool focusFirstControl);
  void RunUntilEnded();
  void QuitLoop();
  // Returns the window without adding a reference.
  GtkWidget* Toplevel() const { return m_window; }
  GtkWidget* WidgetFor(const WindowImpl& window) const;

  void TextChanged(WindowImpl& window) override;
  void EnabledChanged(WindowImpl& window) override;
  void ToolTipChanged(WindowImpl& window) override;
  std::optional<std::string> CurrentText(const WindowImpl& window) const override;
  void Invalidate() override;
  void BackingChanged(WindowImpl& window) override;
  bool IsIconic() const override;
  void Iconify() override;
  void IconsChanged() override;
  std::optional<CPoint> ScreenOrigin(const WindowImpl& window) const override;

 private:
  GtkWidget* MakeControl(WindowImpl& control);
  void BuildWindowMenu();
  void SendCommand(int id, WindowImpl* control);
  void SendSysCommandLater(UINT id);

  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean OnContentDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean OnControlDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static void OnButtonClicked(GtkButton* button, gpointer data);
  static void OnMenuItemActivate(GtkMenuItem* item, gpointer data);
  static gboolean OnPendingSysCommand(gpointer data);

  WindowImpl& m_root;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_headerBar = nullptr;
  GtkWidget* m_menuButton = nullptr;
  GtkWidget* m_menuImage = nullptr;
  GtkWidget* m_content = nullptr;
  GtkCssProvider* m_css = nullptr;
  // Non-null only while RunUntilEnded runs.
  GMainLoop* m_loop = nullptr;
  // Id of the idle source scheduled by SendSysCommandLater, or 0 when none is pending.
  guint m_pendingSource = 0;
  UINT m_pendingSysCommand = 0;
  // Maps each WindowImpl of the tree, the root included, to its widget. It is filled only by the
  // constructor.
  std::map<const WindowImpl*, GtkWidget*> m_widgets;
};
