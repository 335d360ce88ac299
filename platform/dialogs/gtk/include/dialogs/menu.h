// Menus: a list of entries with command identifiers.
#pragma once

#include <string>
#include <vector>

#include "dialogs/types.h"

class CMenu {
 public:
  struct Item {
    UINT flags = MF_STRING;
    UINT_PTR id = 0;
    std::string text;  // '&' marks the mnemonic
  };

  // Appends a separator (MF_SEPARATOR) or a text entry (MF_STRING); a text
  // entry needs a text.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  const std::vector<Item>& Items() const { return m_items; }

 private:
  std::vector<Item> m_items;
};
