/*
 * Binds CWnd objects to Win32 windows and routes window messages into per-class message maps. An
 * attached object is recorded as a window property, so FromHandlePermanent finds the object for a
 * handle. SubclassWindow also installs SubclassProc and keeps the previous procedure in m_pfnSuper
 * for DefWindowProc to call. At WM_NCDESTROY the objects of the window and of its children let go
 * before the old procedure sees the message. Children with no attached object are handed out by
 * GetDlgItem as temporary objects, owned by the parent until Detach. Most other methods wrap one
 * system call and do nothing on an object without a window.
 */
#include "dialogs/wnd.h"

#include "text.h"

namespace {

// The window property that names the object attached to a window.
constexpr wchar_t kObjectProperty[] = L"FccDialogsObject";

// Returning TRUE continues the enumeration over all descendants.
FCC_CALLBACK BOOL CALLBACK detachControl(HWND child, LPARAM /*unused*/) {
  if (CWnd* object = CWnd::FromHandlePermanent(child)) object->Detach();
  return TRUE;
}

}  // namespace

// Restores the window procedure and removes the property, so the window no longer leads to this
// object.
CWnd::~CWnd() { Detach(); }

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  return hwnd != nullptr ? static_cast<CWnd*>(::GetPropW(hwnd, kObjectProperty)) : nullptr;
}

// Detaching first releases any previous window. Attach(nullptr) only detaches.
void CWnd::Attach(HWND hwnd) {
  Detach();
  if (hwnd == nullptr) return;
  m_hWnd = hwnd;
  ::SetPropW(hwnd, kObjectProperty, this);
}

void CWnd::Detach() {
  // Temporaries never set the property or subclass. Nulling their handles makes their own Detach
  // return at once when they are freed.
  for (auto& temporary : m_temporaries) temporary->m_hWnd = nullptr;
  m_temporaries.clear();
  if (m_hWnd == nullptr) return;
  if (m_pfnSuper != nullptr) {
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  // Another object may have attached to this window since; only this object's own entry is
  // removed.
  if (FromHandlePermanent(m_hWnd) == this) ::RemovePropW(m_hWnd, kObjectProperty);
  m_hWnd = nullptr;
}

void CWnd::SubclassWindow(HWND hwnd) {
  Attach(hwnd);
  if (hwnd == nullptr) return;
  // Attach runs before the procedure swap, so SubclassProc finds the object from the first message
  // on.
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
}

void CWnd::DetachTree() {
  // The controls go before their dialog: objects attached to them let go.
  ::EnumChildWindows(m_hWnd, &detachControl, 0);
  Detach();
}

FCC_CALLBACK LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = FromHandlePermanent(hwnd);
  // Messages for a window whose object has let go get default handling.
  if (object == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The old procedure is read before DetachTree clears m_pfnSuper, so it still receives
    // WM_NCDESTROY.
    const WNDPROC super = object->m_pfnSuper;
    object->DetachTree();
    return super != nullptr ? ::CallWindowProcW(super, hwnd, message, wParam, lParam)
                            : ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return object->WindowProc(message, wParam, lParam);
}

int CWnd::GetDlgCtrlID() const { return m_hWnd != nullptr ? ::GetDlgCtrlID(m_hWnd) : 0; }

CWnd* CWnd::GetDlgItem(int id) const {
  if (m_hWnd == nullptr) return nullptr;
  HWND child = ::GetDlgItem(m_hWnd, id);
  if (child == nullptr) return nullptr;
  // An attached object takes precedence over a temporary.
  if (CWnd* attached = FromHandlePermanent(child)) return attached;
  for (const auto& temporary : m_temporaries) {
    if (temporary->m_hWnd == child) return temporary.get();
  }
  // A repeated GetDlgItem for the same control returns the same temporary, which lives until
  // Detach.
  auto temporary = std::make_unique<CWnd>();
  temporary->m_hWnd = child;
  m_temporaries.push_back(std::move(temporary));
  return m_temporaries.back().get();
}

void CWnd::SetWindowText(const char* text) {
  if (m_hWnd == nullptr) return;
  const std::wstring wide = Widen(text != nullptr ? text : "");
  ::SetWindowTextW(m_hWnd, wide.c_str());
}

std::string CWnd::GetWindowText() const {
  if (m_hWnd == nullptr) return {};
  // One extra character for the terminating null. GetWindowTextW returns the count copied without
  // the null, and the resize trims to that count.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void CWnd::SetDlgItemText(int id, const char* text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

BOOL CWnd::EnableWindow(BOOL enable) {
  if (m_hWnd == nullptr) return FALSE;
  if (!enable && ::GetFocus() == m_hWnd) {
    // A disabled control keeps no focus: it goes on to the next control, so
    // that the dialog's keys (Enter, Escape) still reach it.
    if (HWND parent = ::GetParent(m_hWnd)) ::SendMessageW(parent, WM_NEXTDLGCTL, 0, FALSE);
  }
  return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && ::IsWindowEnabled(m_hWnd) ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const {
  if (rect == nullptr) return;
  RECT area{};
  if (m_hWnd != nullptr) ::GetClientRect(m_hWnd, &area);
  *rect = CRect::FromRect(area);
}

void CWnd::GetWindowRect(CRect* rect) const {
  if (rect == nullptr) return;
  RECT area{};
  if (m_hWnd != nullptr) ::GetWindowRect(m_hWnd, &area);
  *rect = CRect::FromRect(area);
}

void CWnd::Invalidate(BOOL erase) {
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, erase);
}

BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && ::IsIconic(m_hWnd) ? TRUE : FALSE; }

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  if (m_hWnd == nullptr) return nullptr;
  // The menu object is a member reused by every call, so the returned pointer lives as long as
  // this object.
  m_systemMenu.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
  return m_systemMenu.m_hMenu != nullptr ? &m_systemMenu : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  if (m_hWnd == nullptr) return nullptr;
  // Returns the icon previously set for that size.
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  if (m_hWnd == nullptr) return nullptr;
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd != nullptr ? ::SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Unhandled messages go to DefWindowProc, which subclasses may override, as CDialog does for
  // WM_CLOSE.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Starts with the most derived map and walks the base links; the first matching entry handles
  // the message.
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (const MessageMapEntry& entry : map->entries) {
      if (entry.message != message) continue;
      // WM_COMMAND entries must match both the control id (low word) and the notification code
      // (high word) of wParam.
      if (message == WM_COMMAND && (entry.id != LOWORD(wParam) || entry.code != HIWORD(wParam))) continue;
      *result = entry.handler(*this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd == nullptr) return 0;
  // A subclassed window keeps the behaviour of its original procedure.
  if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// These handlers pass the message on to default processing, so overrides can call them as the base
// behaviour.
void CWnd::OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }
void CWnd::OnPaint() { DefWindowProc(WM_PAINT, 0, 0); }
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

const MessageMap* CWnd::GetThisMessageMap() {
  // The root of every chain: its null base ends the walk in OnWndMsg.
  static const MessageMap map{nullptr, {}};
  return &map;
}
