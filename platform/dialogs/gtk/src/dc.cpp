/*
 * Each CDC draws into whatever Target returns: the selected bitmap for a memory context, the
 * window's backing store for a CClientDC, or nothing for a plain context. Every drawing call fails
 * or does nothing when there is no target. StretchBlt reads the source context's target through
 * Source and leaves the scaling to StretchCopy. A CClientDC creates or resizes the backing bitmap
 * on demand and, when destroyed, reports the change to the window's view.
 */
#include "dialogs/dc.h"

#include <algorithm>

#include "dialogs/stretch.h"
#include "dialogs/wnd.h"
#include "window_impl.h"

// Both icon metrics report 32; every other index gives 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

BOOL CDC::CreateCompatibleDC(CDC* /*other*/) {
  m_memory = true;
  // Any bitmap selected before is dropped; the context starts with one opaque black pixel.
  m_selected = std::make_unique<CBitmap>(1, 1, 0xFF000000u);
  return TRUE;
}

std::unique_ptr<CBitmap> CDC::SelectObject(std::unique_ptr<CBitmap> bitmap) {
  // A non-memory context or a null bitmap leaves the selection unchanged and hands the argument
  // back.
  if (!m_memory || !bitmap) return bitmap;
  std::swap(m_selected, bitmap);
  return bitmap;
}

int CDC::SetStretchBltMode(int mode) {
  const int previous = m_stretchMode;
  m_stretchMode = mode;
  return previous;
}

CBitmap* CDC::Target() { return m_memory ? m_selected.get() : nullptr; }
const CBitmap* CDC::Source() { return Target(); }

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int widthSrc, int heightSrc,
                     DWORD rop) {
  CBitmap* target = Target();
  // A plain context that is not a memory context has no target, so it fails here.
  if (target == nullptr || src == nullptr || rop != SRCCOPY) return FALSE;
  const CBitmap* source = src->Source();
  if (source == nullptr) return FALSE;
  StretchCopy(*target, CRect{x, y, x + width, y + height}, *source,
              CRect{xSrc, ySrc, xSrc + widthSrc, ySrc + heightSrc}, m_stretchMode);
  return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  CBitmap* target = Target();
  if (target == nullptr || icon == nullptr) return FALSE;
  for (int32_t iy = 0; iy < icon->Height(); ++iy) {
    const int32_t ty = y + iy;
    if (ty < 0 || ty >= target->Height()) continue;
    for (int32_t ix = 0; ix < icon->Width(); ++ix) {
      const int32_t tx = x + ix;
      if (tx < 0 || tx >= target->Width()) continue;
      const uint32_t over = icon->Pixel(ix, iy);
      const uint32_t alpha = over >> 24;
      // Fully transparent icon pixels leave the target untouched.
      if (alpha == 0) continue;
      const uint32_t under = target->Pixel(tx, ty);
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = (over >> shift) & 0xFFu;
        const uint32_t b = (under >> shift) & 0xFFu;
        // Blends each channel with rounding: alpha 128, icon 255 and target 0 give (255*128 + 127)
        // / 255 = 128; the result is always opaque.
        out |= ((a * alpha + b * (255u - alpha) + 127u) / 255u) << shift;
      }
      target->SetPixel(tx, ty, out);
    }
  }
  return TRUE;
}

void CDC::FillSolidRect(const CRect& rect, uint32_t rgb) {
  CBitmap* target = Target();
  if (target == nullptr) return;
  for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, target->Height()); ++y) {
    for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, target->Width()); ++x) {
      // The top byte of the colour is ignored and replaced by full opacity.
      target->SetPixel(x, y, 0xFF000000u | (rgb & 0xFFFFFFu));
    }
  }
}

CClientDC::CClientDC(CWnd* wnd) : m_wnd(wnd) {}

CClientDC::~CClientDC() {
  WindowImpl* window = m_wnd != nullptr ? m_wnd->m_hWnd : nullptr;
  if (window == nullptr || !window->backing) return;
  // The view is told only when a backing store exists and the root window is not painting.
  if (WindowView* view = window->View(); view != nullptr && !window->Root().painting) view->BackingChanged(*window);
}

CBitmap* CClientDC::Target() {
  WindowImpl* window = m_wnd != nullptr ? m_wnd->m_hWnd : nullptr;
  if (window == nullptr) return nullptr;
  // A window with an empty rectangle still gets a 1 x 1 store; a change of size recreates it
  // transparent, dropping what was drawn.
  const int32_t width = std::max(window->rect.Width(), 1);
  const int32_t height = std::max(window->rect.Height(), 1);
  if (!window->backing || window->backing->Width() != width || window->backing->Height() != height) {
    window->backing = std::make_unique<CBitmap>(width, height, 0u);  // transparent
  }
  return window->backing.get();
}
