/*
 * Wraps GDI device contexts with three lifetimes. Memory contexts are made by CreateCompatibleDC
 * and deleted by CDC. Window contexts come from GetDC and are released by CClientDC. Paint
 * contexts are bracketed by BeginPaint and EndPaint in CPaintDC. A memory context remembers the
 * bitmap it started with and owns the CBitmap selected into it. Its destructor therefore puts the
 * original back before DeleteDC, and the owned bitmap is deleted only once no context holds it.
 */
#include "dialogs/dc.h"

#include "dialogs/wnd.h"

CDC::~CDC() {
  if (!m_memory || m_hDC == nullptr) return;
  // The selected bitmap is released by its object after the context lets go.
  if (m_initialBitmap != nullptr) ::SelectObject(m_hDC, m_initialBitmap);
  ::DeleteDC(m_hDC);
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
  // A second creation on the same object is refused, so the existing context is kept. A null
  // argument makes the context compatible with the screen.
  if (m_hDC != nullptr) return FALSE;
  m_hDC = ::CreateCompatibleDC(other != nullptr ? other->m_hDC : nullptr);
  if (m_hDC == nullptr) return FALSE;
  m_memory = true;
  m_initialBitmap = ::GetCurrentObject(m_hDC, OBJ_BITMAP);
  return TRUE;
}

// Returns the bitmap held until now, which the context has just let go (null the first time). When
// nothing was selected, the argument itself comes back: this happens when the object is not a
// memory context, the bitmap is null, or GDI refuses it.
std::unique_ptr<CBitmap> CDC::SelectObject(std::unique_ptr<CBitmap> bitmap) {
  if (!m_memory || !bitmap) return bitmap;
  if (::SelectObject(m_hDC, bitmap->GetSafeHandle()) == nullptr) return bitmap;
  std::swap(m_selected, bitmap);
  return bitmap;
}

int CDC::SetStretchBltMode(int mode) {
  const int previous = ::SetStretchBltMode(m_hDC, mode);
  // After switching to HALFTONE, the brush origin is set again, as GDI requires, so the halftone
  // pattern lines up.
  if (mode == HALFTONE) ::SetBrushOrgEx(m_hDC, 0, 0, nullptr);
  return previous;
}

int CDC::GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int widthSrc, int heightSrc,
                     DWORD rop) {
  if (m_hDC == nullptr || src == nullptr || src->m_hDC == nullptr) return FALSE;
  return ::StretchBlt(m_hDC, x, y, width, height, src->m_hDC, xSrc, ySrc, widthSrc, heightSrc, rop);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (m_hDC == nullptr || icon == nullptr) return FALSE;
  return ::DrawIcon(m_hDC, x, y, icon);
}

// ExtTextOutW with ETO_OPAQUE and no characters fills the rectangle with the background colour;
// the previous colour is restored afterwards.
void CDC::FillSolidRect(const CRect& rect, COLORREF rgb) {
  if (m_hDC == nullptr) return;
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  const COLORREF previous = ::SetBkColor(m_hDC, rgb);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, previous);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWndOwner(wnd != nullptr ? wnd->m_hWnd : nullptr) {
  if (m_hWndOwner != nullptr) m_hDC = ::GetDC(m_hWndOwner);
}

CClientDC::~CClientDC() {
  if (m_hDC != nullptr) ::ReleaseDC(m_hWndOwner, m_hDC);
  m_hDC = nullptr;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWndOwner(wnd != nullptr ? wnd->m_hWnd : nullptr) {
  if (m_hWndOwner != nullptr) m_hDC = ::BeginPaint(m_hWndOwner, &m_ps);
}

CPaintDC::~CPaintDC() {
  // EndPaint pairs with every BeginPaint made for a window.
  if (m_hWndOwner != nullptr) ::EndPaint(m_hWndOwner, &m_ps);
  m_hDC = nullptr;
}
