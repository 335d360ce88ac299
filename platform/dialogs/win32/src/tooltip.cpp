/*
 * Creates a tooltip window for one parent, then registers, updates and reads tips for that
 * parent's direct child controls. Each tool is identified by its control's window handle
 * (TTF_IDISHWND). TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, so
 * callers relay nothing. Texts are UTF-8 going in and coming out.
 */
#include "dialogs/tooltip.h"

#include <commctrl.h>  // after windows.h (through tooltip.h)

#include <vector>

#include "text.h"

namespace {

// Wide enough for a scanner's name; longer tips wrap, and line breaks hold.
constexpr int kTipWidth = 400;

// All three requests identify a tool the same way, by parent and control handle, so they find the
// same tip.
TTTOOLINFOW toolFor(HWND parent, HWND control, wchar_t* text) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = parent;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  info.lpszText = text;
  return info;
}

}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent) {
  // Needs a live parent and refuses a second Create on the same object.
  if (parent == nullptr || parent->m_hWnd == nullptr || m_hWnd != nullptr) return FALSE;
  m_hWnd = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent->m_hWnd, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  if (m_hWnd == nullptr) return FALSE;
  m_pParent = parent;
  ::SendMessageW(m_hWnd, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text) {
  // Only direct children of the parent given to Create are accepted, matching the parent handle in
  // the tool's identification.
  if (m_hWnd == nullptr || wnd == nullptr || wnd->m_hWnd == nullptr || ::GetParent(wnd->m_hWnd) != m_pParent->m_hWnd)
    return FALSE;
  std::wstring wide = Widen(text != nullptr ? text : "");
  TTTOOLINFOW info = toolFor(m_pParent->m_hWnd, wnd->m_hWnd, wide.data());
  return ::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0 ? TRUE : FALSE;
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd) {
  // A control without a registered tip makes the request do nothing.
  if (m_hWnd == nullptr || wnd == nullptr || wnd->m_hWnd == nullptr) return;
  std::wstring wide = Widen(text != nullptr ? text : "");
  TTTOOLINFOW info = toolFor(m_pParent->m_hWnd, wnd->m_hWnd, wide.data());
  ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::string CToolTipCtrl::GetToolText(const CWnd* wnd) const {
  if (m_hWnd == nullptr || wnd == nullptr || wnd->m_hWnd == nullptr) return {};
  // Tips are short: the buffer holds every text this library sets.
  std::vector<wchar_t> buffer(1024, L'\0');
  TTTOOLINFOW info = toolFor(m_pParent->m_hWnd, wnd->m_hWnd, buffer.data());
  ::SendMessageW(m_hWnd, TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&info));
  // The text ends at the first null; it is empty when the control has no tip.
  return Narrow(buffer.data());
}
