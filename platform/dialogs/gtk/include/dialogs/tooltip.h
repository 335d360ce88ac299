// Tool tips: a short text shown while the pointer rests on a window.
#pragma once

#include <string>

#include "dialogs/wnd.h"

class CToolTipCtrl {
 public:
  // Tips for the controls of parent.
  BOOL Create(CWnd* parent);
  // Gives wnd (a control of the parent) the tip text.
  BOOL AddTool(CWnd* wnd, const char* text);
  void UpdateTipText(const char* text, CWnd* wnd);
  // The tip of wnd; empty when it has none.
  std::string GetToolText(const CWnd* wnd) const;

 private:
  CWnd* m_pParent = nullptr;
};
