/*
 * Appends items to a wrapped menu. Separators ignore the id and the text; every other item needs
 * text, which is converted to UTF-16.
 */
#include "dialogs/menu.h"

#include "text.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  if (m_hMenu == nullptr) return FALSE;
  if ((flags & MF_SEPARATOR) != 0) return ::AppendMenuW(m_hMenu, MF_SEPARATOR, 0, nullptr);
  if (text == nullptr) return FALSE;
  const std::wstring wide = Widen(text);
  return ::AppendMenuW(m_hMenu, flags, id, wide.c_str());
}
