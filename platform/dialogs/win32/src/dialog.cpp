/*
 * Runs modal dialogs from resource templates and ties their controls to CWnd objects. DoModal
 * passes the object through DialogBoxParamW, and DialogProc picks it up at WM_INITDIALOG and
 * subclasses the window. From then on, the message map sends WM_INITDIALOG to OnInitDialog, IDOK
 * to OnOK and IDCANCEL to OnCancel. OnInitDialog and OnOK run DoDataExchange through UpdateData,
 * where DDX_Control attaches each control to its object once.
 */
#include "dialogs/dialog.h"

#include "dialogs/app.h"
#include "text.h"

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // Controls already attached are skipped, so a later UpdateData leaves them alone.
  if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || control.m_hWnd != nullptr) return;
  HWND dialog = pDX->m_pDlgWnd->m_hWnd;
  HWND item = dialog != nullptr ? ::GetDlgItem(dialog, id) : nullptr;
  // A control already claimed by another object is left to that object.
  if (item != nullptr && CWnd::FromHandlePermanent(item) == nullptr) control.Attach(item);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

// Until WM_INITDIALOG the dialog manager's own processing; then the window is
// subclassed and its messages go through the object's message map, and this
// procedure only answers "not handled" to the dialog manager.
FCC_CALLBACK INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before WM_INITDIALOG get the dialog manager's default handling.
  if (message != WM_INITDIALOG) return FALSE;
  auto* dialog = reinterpret_cast<CDialog*>(lParam);
  if (dialog == nullptr) return FALSE;
  dialog->SubclassWindow(hwnd);
  // A nonzero result from OnInitDialog lets the dialog manager set the default focus.
  return dialog->WindowProc(WM_INITDIALOG, wParam, lParam) != 0 ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
  CWnd* owner = m_pParentWnd;
  // Without a parent, the main window owns the dialog, unless this dialog is itself the main
  // window.
  if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this) owner = AfxGetApp()->m_pMainWnd;
  // -1 means EndDialog has not been called through this object during this run.
  m_nModalResult = -1;
  const INT_PTR result =
      ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_templateId),
                        owner != nullptr ? owner->m_hWnd : nullptr, &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (result == -1) return -1;  // no template, or the window could not be made
  // Prefers the value recorded by EndDialog.
  return m_nModalResult != -1 ? m_nModalResult : result;
}

// The result is recorded even when the window is already gone.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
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

// WM_CLOSE (the title bar's close button, Alt+F4) becomes an IDCANCEL click, so it goes through
// OnCancel and any override of it.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

// Chains to CWnd's map. OnWndMsg searches this table first, then the base table.
const MessageMap* CDialog::GetThisMessageMap() {
  static const MessageMap map{CWnd::GetThisMessageMap(),
                              {
                                  msg::InitDialog(&CDialog::OnInitDialog),
                                  msg::Command(IDOK, &CDialog::OnOK),
                                  msg::Command(IDCANCEL, &CDialog::OnCancel),
                              }};
  return &map;
}
