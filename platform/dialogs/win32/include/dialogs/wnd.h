// Windows: a dialog and its controls. A CWnd object is attached to a window
// of the system (m_hWnd); messages the window gets go through the object's
// message map when the object is the window's own (a dialog), else they are
// only sent through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/icon.h"
#include "dialogs/menu.h"
#include "dialogs/message_map.h"
#include "dialogs/types.h"

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND GetSafeHwnd() const { return m_hWnd; }
  int GetDlgCtrlID() const;
  // The control with the given identifier; null when there is none. The
  // object returned is the one attached to the control, else one that lives
  // as long as this object.
  CWnd* GetDlgItem(int id) const;

  // Texts are UTF-8.
  void SetWindowText(const char* text);
  std::string GetWindowText() const;
  void SetDlgItemText(int id, const char* text);

  // A disabled window takes no clicks or keys (a button is greyed); the
  // focus leaves it for the next control. Returns whether the window was
  // disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;

  void GetClientRect(CRect* rect) const;  // origin 0, 0
  void GetWindowRect(CRect* rect) const;  // screen coordinates
  void Invalidate(BOOL erase = TRUE);
  BOOL IsIconic() const;

  CMenu* GetSystemMenu(BOOL revert) const;
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // The object attached to a window; null when there is none.
  static CWnd* FromHandlePermanent(HWND hwnd);
  // Attaches this object to a window (messages are not routed through it).
  void Attach(HWND hwnd);
  void Detach();

  HWND m_hWnd = nullptr;

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The window's own processing: that of its class before it was attached
  // with SubclassWindow.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Attaches this object and routes the window's messages through it.
  void SubclassWindow(HWND hwnd);

  // Default processing of the messages, for handlers that pass them on.
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  void OnClose();

  static const MessageMap* GetThisMessageMap();
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The window and its controls are gone: every object attached to them lets go.
  void DetachTree();

  WNDPROC m_pfnSuper = nullptr;
  mutable CMenu m_systemMenu;
  mutable std::vector<std::unique_ptr<CWnd>> m_temporaries;
};

class CStatic : public CWnd {};
