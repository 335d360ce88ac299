/*
 * Implements CWnd on top of WindowImpl: each call reads or changes the model and, when the dialog
 * is shown, notifies its WindowView so the GTK widgets follow. SendMessage routes a message to the
 * attached wrapper. The wrapper's message maps are then searched along their base chain, and
 * DefWindowProc handles what none of them matches.
 */
#include "dialogs/wnd.h"

#include "window_impl.h"

CWnd::~CWnd() {
  // Clears the back pointer only when this object is the attached one, so destroying any other
  // CWnd leaves the attachment intact.
  if (m_hWnd != nullptr && m_hWnd->wrapper == this) m_hWnd->wrapper = nullptr;
}

int CWnd::GetDlgCtrlID() const { return m_hWnd != nullptr ? m_hWnd->id : 0; }

// The first child with the id wins. An attached wrapper is returned when present; otherwise a
// temporary CWnd owned by the child is made once and reused on later calls.
CWnd* CWnd::GetDlgItem(int id) const {
  if (m_hWnd == nullptr) return nullptr;
  for (const auto& child : m_hWnd->children) {
    if (child->id != id) continue;
    if (child->wrapper != nullptr) return child->wrapper;
    if (!child->temporaryWrapper) {
      child->temporaryWrapper = std::make_unique<CWnd>();
      child->temporaryWrapper->m_hWnd = child.get();
    }
    return child->temporaryWrapper.get();
  }
  return nullptr;
}

void CWnd::SetWindowText(const char* text) {
  if (m_hWnd == nullptr) return;
  m_hWnd->text = text != nullptr ? text : "";
  if (WindowView* view = m_hWnd->View()) view->TextChanged(*m_hWnd);
}

std::string CWnd::GetWindowText() const {
  if (m_hWnd == nullptr) return {};
  if (const WindowView* view = m_hWnd->View()) {
    // A shown Edit control reports its live text here.
    if (auto text = view->CurrentText(*m_hWnd)) return *text;
  }
  return m_hWnd->text;
}

void CWnd::SetDlgItemText(int id, const char* text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

BOOL CWnd::EnableWindow(BOOL enable) {
  if (m_hWnd == nullptr) return FALSE;
  // Returns TRUE when the window was disabled before the call.
  const BOOL wasDisabled = m_hWnd->enabled ? FALSE : TRUE;
  m_hWnd->enabled = enable != FALSE;
  if (WindowView* view = m_hWnd->View()) view->EnabledChanged(*m_hWnd);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && m_hWnd->enabled ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const {
  if (rect == nullptr) return;
  *rect = m_hWnd != nullptr ? CRect{0, 0, m_hWnd->rect.Width(), m_hWnd->rect.Height()} : CRect{};
}

void CWnd::GetWindowRect(CRect* rect) const {
  if (rect == nullptr) return;
  if (m_hWnd == nullptr) {
    *rect = CRect{};
    return;
  }
  CPoint origin{m_hWnd->rect.left, m_hWnd->rect.top};
  // Without a view, the origin sums rect offsets up the parent chain; the view's screen origin
  // replaces that sum when available.
  for (const WindowImpl* parent = m_hWnd->parent; parent != nullptr; parent = parent->parent) {
    origin.x += parent->rect.left;
    origin.y += parent->rect.top;
  }
  if (const WindowView* view = m_hWnd->View()) {
    if (auto onScreen = view->ScreenOrigin(*m_hWnd)) origin = *onScreen;
  }
  *rect = CRect{origin.x, origin.y, origin.x + m_hWnd->rect.Width(), origin.y + m_hWnd->rect.Height()};
}

namespace {

void eraseBackings(WindowImpl& window) {
  window.backing.reset();
  for (auto& child : window.children) eraseBackings(*child);
}

}  // namespace

void CWnd::Invalidate(BOOL erase) {
  if (m_hWnd == nullptr) return;
  // With erase set, the backing bitmaps of the window and all its descendants are dropped.
  if (erase) eraseBackings(*m_hWnd);
  if (WindowView* view = m_hWnd->View()) view->Invalidate();
}

BOOL CWnd::IsIconic() const {
  if (m_hWnd == nullptr) return FALSE;
  const WindowView* view = m_hWnd->View();
  return view != nullptr && view->IsIconic() ? TRUE : FALSE;
}

CMenu* CWnd::GetSystemMenu(BOOL /*revert*/) const {
  if (m_hWnd == nullptr || !m_hWnd->hasSystemMenu) return nullptr;
  return &m_hWnd->systemMenu;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  if (m_hWnd == nullptr) return nullptr;
  HICON& slot = big ? m_hWnd->bigIcon : m_hWnd->smallIcon;
  const HICON previous = slot;
  slot = icon;
  if (WindowView* view = m_hWnd->View()) view->IconsChanged();
  return previous;
}

HICON CWnd::GetIcon(BOOL big) const {
  if (m_hWnd == nullptr) return nullptr;
  return big ? m_hWnd->bigIcon : m_hWnd->smallIcon;
}

const CBitmap* CWnd::GetBackingStore() const { return m_hWnd != nullptr ? m_hWnd->backing.get() : nullptr; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd == nullptr) return 0;
  // A message goes to the object attached to the window (the dialog class,
  // or a bound control) so that its own message map sees it.
  CWnd* target = m_hWnd->wrapper != nullptr ? m_hWnd->wrapper : this;
  return target->WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (const MessageMapEntry& entry : map->entries) {
      if (entry.message != message) continue;
      // Command entries must match both the id and the notification code. A click on id 1 with
      // BN_CLICKED matches only entries for id 1 and BN_CLICKED, and the first match in the
      // most-derived map wins.
      if (message == WM_COMMAND && (entry.id != LOWORD(wParam) || entry.code != HIWORD(wParam))) continue;
      *result = entry.handler(*this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The low four bits are masked off, so SC_CLOSE with extra bits set still closes.
      switch (wParam & 0xFFF0u) {
        case SC_CLOSE:
          SendMessage(WM_CLOSE);
          break;
        case SC_MINIMIZE:
          if (m_hWnd != nullptr) {
            if (WindowView* view = m_hWnd->View()) view->Iconify();
          }
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

// These default handlers hand their message to DefWindowProc, which for WM_PAINT and WM_CLOSE only
// returns 0.
void CWnd::OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }
void CWnd::OnPaint() { DefWindowProc(WM_PAINT, 0, 0); }
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

const MessageMap* CWnd::GetThisMessageMap() {
  // An empty map with no base ends the chain that OnWndMsg walks.
  static const MessageMap map{nullptr, {}};
  return &map;
}
