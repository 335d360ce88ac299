// Device contexts over the system's HDC. A memory device context draws into
// the bitmap selected into it; a window's device context onto the window.
#pragma once

#include <memory>

#include "dialogs/bitmap.h"
#include "dialogs/icon.h"
#include "dialogs/types.h"

class CWnd;

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC();

  // Makes this a memory device context compatible with other (the screen
  // when other is null), holding the system's 1 x 1 bitmap.
  BOOL CreateCompatibleDC(CDC* other);
  BOOL IsMemoryDC() const { return m_memory; }

  // Selects a bitmap into a memory device context and hands back the one
  // selected before (the caller deletes it by dropping it). A window's
  // device context selects nothing and hands the bitmap back.
  std::unique_ptr<CBitmap> SelectObject(std::unique_ptr<CBitmap> bitmap);
  const CBitmap* GetSelectedBitmap() const { return m_selected.get(); }

  // HALFTONE also resets the brush origin, as the system asks.
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const;
  BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int widthSrc, int heightSrc,
                  DWORD rop);
  BOOL DrawIcon(int x, int y, HICON icon);
  void FillSolidRect(const CRect& rect, COLORREF rgb);

  HDC GetSafeHdc() const { return m_hDC; }

  HDC m_hDC = nullptr;

 private:
  bool m_memory = false;
  HGDIOBJ m_initialBitmap = nullptr;  // the memory context's own bitmap
  std::unique_ptr<CBitmap> m_selected;
};

// The device context of a window's client area, released at the end of its
// scope.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWndOwner = nullptr;
};

// The device context of a paint handler (BeginPaint to EndPaint).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWndOwner = nullptr;
};
