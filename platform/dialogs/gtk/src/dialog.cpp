/*
 * CDialog builds a tree of WindowImpl records from its dialog template, converting dialog units to
 * pixels with the measured font. DoModal builds the tree at the screen's resolution, sends
 * WM_INITDIALOG, shows a DialogView and runs it until EndDialog stores a result and quits the
 * loop. CreateDetached builds at 96 DPI and initialises without showing anything. DestroyWindow
 * unhooks every CWnd object attached to the tree before freeing it, and WM_CLOSE is turned into an
 * IDCANCEL click.
 */
#include "dialogs/dialog.h"

#include <gtk/gtk.h>

#include "dialog_view.h"
#include "dialogs/app.h"
#include "dialogs/dialog_units.h"
#include "window_impl.h"

namespace {

constexpr double kDefaultDpi = 96.0;

// Recurses through all children, so every CWnd object that outlives the dialog sees a null m_hWnd.
void detachObjects(WindowImpl& window) {
  if (window.wrapper != nullptr) window.wrapper->m_hWnd = nullptr;
  if (window.temporaryWrapper) window.temporaryWrapper->m_hWnd = nullptr;
  window.wrapper = nullptr;
  for (auto& child : window.children) detachObjects(*child);
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // A control that already has a window is left alone, so repeated exchanges attach it only once.
  if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || control.m_hWnd != nullptr) return;
  HWND dialog = pDX->m_pDlgWnd->m_hWnd;
  if (dialog == nullptr) return;
  for (auto& child : dialog->children) {
    if (child->id == id && child->wrapper == nullptr) {
      child->wrapper = &control;
      control.m_hWnd = child.get();
      return;
    }
  }
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::BuildWindow(double dpi) {
  const ResourceModule* resources = AfxGetResourceHandle();
  const DialogTemplate* dialogTemplate = resources != nullptr ? resources->FindDialog(m_templateId) : nullptr;
  if (dialogTemplate == nullptr) return FALSE;
  // The old window is destroyed only after the template is found; a missing template keeps it.
  DestroyWindow();

  const DialogBaseUnits base = MeasureDialogFont(dialogTemplate->fontFace, dialogTemplate->pointSize, dpi);
  auto root = std::make_unique<WindowImpl>();
  root->isDialog = true;
  root->id = static_cast<int32_t>(m_templateId);
  root->text = std::string(dialogTemplate->caption);
  root->rect = MapDialogRect(CRect{0, 0, dialogTemplate->cx, dialogTemplate->cy}, base);
  root->hasSystemMenu = dialogTemplate->systemMenu;
  // Close is always listed; Minimize only when the template asks for a minimize box.
  if (root->hasSystemMenu) {
    if (dialogTemplate->minimizeBox) root->systemMenu.AppendMenu(MF_STRING, SC_MINIMIZE, "&Minimize");
    root->systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
  }
  for (const ControlTemplate& control : dialogTemplate->controls) {
    auto child = std::make_unique<WindowImpl>();
    child->kind = control.kind;
    child->id = control.id;
    child->text = std::string(control.text);
    child->rect = MapDialogRect(
        CRect{control.x, control.y, control.x + control.cx, control.y + control.cy}, base);
    child->imageId = control.imageId;
    child->parent = root.get();
    root->children.push_back(std::move(child));
  }
  root->wrapper = this;
  m_hWnd = root.get();
  m_window = std::move(root);
  // Resets the result so a value from an earlier run is not reported again.
  m_nModalResult = -1;
  return TRUE;
}

void CDialog::DestroyWindow() {
  if (!m_window) return;
  // The window's view pointer is cleared before the view is freed, so nothing reaches the freed
  // view through the window.
  m_window->view = nullptr;
  m_view.reset();
  detachObjects(*m_window);
  m_hWnd = nullptr;
  m_window.reset();
}

BOOL CDialog::CreateDetached() {
  if (!BuildWindow(kDefaultDpi)) return FALSE;
  SendMessage(WM_INITDIALOG);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return -1;  // no display
  double dpi = gdk_screen_get_resolution(screen);
  // A resolution of zero or less falls back to 96 DPI.
  if (dpi <= 0) dpi = kDefaultDpi;
  if (!BuildWindow(dpi)) return -1;
  // Not null here, because BuildWindow has just found the same template.
  const DialogTemplate& dialogTemplate = *AfxGetResourceHandle()->FindDialog(m_templateId);

  CWnd* owner = m_pParentWnd;
  // Without an explicit parent the main window owns the dialog, unless this dialog is the main
  // window.
  if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this) owner = AfxGetApp()->m_pMainWnd;
  WindowView* ownerView = owner != nullptr && owner->m_hWnd != nullptr ? owner->m_hWnd->View() : nullptr;
  auto* ownerDialogView = dynamic_cast<DialogView*>(ownerView);

  m_view = std::make_unique<DialogView>(*m_window, dialogTemplate,
                                        ownerDialogView != nullptr ? ownerDialogView->Toplevel() : nullptr);
  m_window->view = m_view.get();
  const LRESULT setFocus = SendMessage(WM_INITDIALOG);
  // If OnInitDialog already ended the dialog, it is never shown; a non-zero WM_INITDIALOG result
  // asks Show to set the focus.
  if (m_nModalResult == -1) {
    m_view->Show(setFocus != 0);
    m_view->RunUntilEnded();
  }
  const INT_PTR result = m_nModalResult;
  DestroyWindow();
  return result;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  // A detached dialog has no view, so only the result is stored.
  if (m_view) m_view->QuitLoop();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Sending the IDCANCEL command routes closing through the map, so an overridden OnCancel
    // decides what closing does.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

const MessageMap* CDialog::GetThisMessageMap() {
  // Chained to the CWnd map, which handles messages not listed here.
  static const MessageMap map{CWnd::GetThisMessageMap(),
                              {
                                  msg::InitDialog(&CDialog::OnInitDialog),
                                  msg::Command(IDOK, &CDialog::OnOK),
                                  msg::Command(IDCANCEL, &CDialog::OnCancel),
                              }};
  return &map;
}
