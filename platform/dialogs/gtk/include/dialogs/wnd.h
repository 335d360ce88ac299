// Windows: a dialog and its controls. A CWnd object is attached to a window
// (m_hWnd); messages sent to it go through its message map.
#pragma once

#include <string>

#include "dialogs/bitmap.h"
#include "dialogs/icon.h"
#include "dialogs/menu.h"
#include "dialogs/message_map.h"
#include "dialogs/types.h"

struct WindowImpl;
using HWND = WindowImpl*;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND GetSafeHwnd() const { return m_hWnd; }
  int GetDlgCtrlID() const;
  // The control with the given identifier; null when there is none. The
  // object returned lives as long as the control.
  CWnd* GetDlgItem(int id) const;

  void SetWindowText(const char* text);
  std::string GetWindowText() const;
  void SetDlgItemText(int id, const char* text);

  // A disabled window takes no clicks or keys (a button is greyed). Returns
  // whether the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;

  void GetClientRect(CRect* rect) const;  // origin 0, 0
  void GetWindowRect(CRect* rect) const;  // screen coordinates
  // Marks the whole window for repainting; with erase, what device contexts
  // drew into the window and its controls is wiped first.
  void Invalidate(BOOL erase = TRUE);
  BOOL IsIconic() const;

  // The window's system menu (shown as the window menu of the title bar);
  // null for a window without one.
  CMenu* GetSystemMenu(BOOL revert) const;
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // What window device contexts drew into this window since it was last
  // erased; null when nothing was drawn.
  const CBitmap* GetBackingStore() const;

  HWND m_hWnd = nullptr;

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Default processing of the messages, for handlers that pass them on.
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  void OnClose();

  static const MessageMap* GetThisMessageMap();
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

  friend class CClientDC;
};

class CStatic : public CWnd {};
