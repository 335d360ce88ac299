#include "dialogs/gtk_access.h"

#include "dialog_view.h"

// Returns the GTK widget behind a CWnd, or null when the CWnd has no window or its dialog is not
// shown by a DialogView.
GtkWidget* AfxGetWidget(const CWnd* wnd) {
  if (wnd == nullptr || wnd->m_hWnd == nullptr) return nullptr;
  const auto* view = dynamic_cast<const DialogView*>(wnd->m_hWnd->View());
  return view != nullptr ? view->WidgetFor(*wnd->m_hWnd) : nullptr;
}
