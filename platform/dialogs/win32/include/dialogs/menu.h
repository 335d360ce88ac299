// Menus: a window's menu of the system, with entries appended to it.
#pragma once

#include "dialogs/types.h"

class CMenu {
 public:
  // Appends a separator (MF_SEPARATOR) or a text entry (MF_STRING, UTF-8
  // text, '&' marks the mnemonic); a text entry needs a text.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);

  HMENU m_hMenu = nullptr;
};
