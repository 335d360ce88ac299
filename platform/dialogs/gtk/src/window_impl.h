// The window behind a CWnd: what the dialog shows, kept whether or not the
// dialog is on screen. On screen, a view mirrors it into GTK widgets.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/bitmap.h"
#include "dialogs/icon.h"
#include "dialogs/menu.h"
#include "dialogs/resources.h"
#include "dialogs/types.h"

class CWnd;
struct WindowImpl;

// The on-screen side of a dialog.
class WindowView {
 public:
  virtual ~WindowView() = default;
  virtual void TextChanged(WindowImpl& window) = 0;
  virtual void EnabledChanged(WindowImpl& window) = 0;
  virtual void ToolTipChanged(WindowImpl& window) = 0;
  virtual std::optional<std::string> CurrentText(const WindowImpl& window) const = 0;
  virtual void Invalidate() = 0;
  virtual void BackingChanged(WindowImpl& window) = 0;
  virtual bool IsIconic() const = 0;
  virtual void Iconify() = 0;
  virtual void IconsChanged() = 0;
  virtual std::optional<CPoint> ScreenOrigin(const WindowImpl& window) const = 0;
};

struct WindowImpl {
  bool isDialog = false;
  ControlKind kind = ControlKind::Text;
  int32_t id = 0;
  std::string text;
  bool enabled = true;
  std::string toolTip;  // shown while the pointer rests on the window; empty: none
  CRect rect;  // pixels, in the parent's client coordinates
  UINT imageId = 0;
  WindowImpl* parent = nullptr;
  std::vector<std::unique_ptr<WindowImpl>> children;

  CWnd* wrapper = nullptr;                   // the object attached to this window
  std::unique_ptr<CWnd> temporaryWrapper;    // made by GetDlgItem when none is attached
  std::unique_ptr<CBitmap> backing;          // what window device contexts drew

  // Dialog only.
  bool hasSystemMenu = false;
  CMenu systemMenu;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  WindowView* view = nullptr;  // null while the dialog is not on screen
  bool painting = false;       // inside the view's paint cycle

  WindowImpl& Root() {
    WindowImpl* window = this;
    while (window->parent != nullptr) window = window->parent;
    return *window;
  }
  const WindowImpl& Root() const {
    const WindowImpl* window = this;
    while (window->parent != nullptr) window = window->parent;
    return *window;
  }
  WindowView* View() const { return Root().view; }
};
