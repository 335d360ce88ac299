/*
 * Stores tooltip text on the tool's WindowImpl and tells the view when the dialog is shown.
 * AddTool accepts only direct children of the window given to Create, and null text clears the
 * tip.
 */
#include "dialogs/tooltip.h"

#include "window_impl.h"

BOOL CToolTipCtrl::Create(CWnd* parent) {
  m_pParent = parent;
  return parent != nullptr && parent->m_hWnd != nullptr ? TRUE : FALSE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text) {
  if (m_pParent == nullptr || wnd == nullptr || wnd->m_hWnd == nullptr || wnd->m_hWnd->parent != m_pParent->m_hWnd)
    return FALSE;
  UpdateTipText(text, wnd);
  return TRUE;
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd) {
  if (wnd == nullptr || wnd->m_hWnd == nullptr) return;
  wnd->m_hWnd->toolTip = text != nullptr ? text : "";
  if (WindowView* view = wnd->m_hWnd->View()) view->ToolTipChanged(*wnd->m_hWnd);
}

std::string CToolTipCtrl::GetToolText(const CWnd* wnd) const {
  return wnd != nullptr && wnd->m_hWnd != nullptr ? wnd->m_hWnd->toolTip : std::string();
}
