/*
 * Owns a GDI bitmap handle and deletes it, reports its size through GetObjectW, and loads bitmaps
 * from UTF-8 file paths.
 */
#include "dialogs/bitmap.h"

#include "text.h"

CBitmap::~CBitmap() {
  if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
}

// Returns zero when the handle is null or not a bitmap, because GetObjectW then fails.
int32_t CBitmap::Width() const {
  BITMAP info{};
  return ::GetObjectW(m_hBitmap, sizeof(info), &info) != 0 ? info.bmWidth : 0;
}

int32_t CBitmap::Height() const {
  BITMAP info{};
  return ::GetObjectW(m_hBitmap, sizeof(info), &info) != 0 ? info.bmHeight : 0;
}

std::unique_ptr<CBitmap> LoadBitmapFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  const std::wstring name = Widen(path);
  // Without LR_CREATEDIBSECTION: a bitmap compatible with the screen.
  auto* bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (bitmap == nullptr) return nullptr;
  return std::make_unique<CBitmap>(bitmap);
}
