// Device contexts: drawing targets. A memory device context draws into the
// bitmap selected into it; a window device context draws into the window's
// backing store, which the screen shows over the window's background until
// the window is erased.
#pragma once

#include <memory>

#include "dialogs/bitmap.h"
#include "dialogs/icon.h"
#include "dialogs/types.h"

class CWnd;
class CDC;
using HDC = CDC*;

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;

  // Makes this a memory device context holding a 1 x 1 black bitmap.
  BOOL CreateCompatibleDC(CDC* other);
  BOOL IsMemoryDC() const { return m_memory; }

  // Selects a bitmap into a memory device context and hands back the one
  // selected before (the caller deletes it by dropping it). A window device
  // context selects nothing and hands the bitmap back.
  std::unique_ptr<CBitmap> SelectObject(std::unique_ptr<CBitmap> bitmap);
  const CBitmap* GetSelectedBitmap() const { return m_selected.get(); }

  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return m_stretchMode; }

  // Copies a rectangle of src onto a rectangle of this context, scaled with
  // the stretch mode; only SRCCOPY is supported.
  BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int widthSrc, int heightSrc,
                  DWORD rop);
  BOOL DrawIcon(int x, int y, HICON icon);
  void FillSolidRect(const CRect& rect, uint32_t rgb);

  HDC GetSafeHdc() { return this; }

 protected:
  virtual CBitmap* Target();
  const CBitmap* Source();

 private:
  bool m_memory = false;
  int m_stretchMode = BLACKONWHITE;
  std::unique_ptr<CBitmap> m_selected;
};

// Draws into a window's backing store; the screen shows the result once the
// context is released (at the end of its scope).
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  CBitmap* Target() override;

 private:
  CWnd* m_wnd;
};

// The device context of a paint handler.
class CPaintDC : public CClientDC {
 public:
  explicit CPaintDC(CWnd* wnd) : CClientDC(wnd) {}
};
