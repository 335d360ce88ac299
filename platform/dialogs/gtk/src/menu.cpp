/*
 * A separator is stored with id 0 and no text, whatever id or text is passed. Any other item needs
 * text and is refused with FALSE when it is null.
 */
#include "dialogs/menu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  if ((flags & MF_SEPARATOR) != 0) {
    m_items.push_back(Item{MF_SEPARATOR, 0, {}});
    return TRUE;
  }
  if (text == nullptr) return FALSE;
  m_items.push_back(Item{flags, id, text});
  return TRUE;
}
