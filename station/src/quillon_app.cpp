/*
 * Creates the application with Quillon's resources and runs the main dialog modally in
 * InitInstance, ending the program when the dialog closes.
 */
#include "quillon_app.h"

#include <cstdio>

#include "quillon_dlg.h"
#include "quillon_resources.h"

CQuillonApp::CQuillonApp() : CWinAppEx(QuillonResources(), "Quillon") {}

BOOL CQuillonApp::InitInstance() {
  INITCOMMONCONTROLSEX InitCtrls{};
  InitCtrls.dwSize = sizeof(InitCtrls);
  InitCtrls.dwICC = ICC_WIN95_CLASSES;
  // Registers the common control classes before any dialog is created.
  InitCommonControlsEx(&InitCtrls);

  CWinAppEx::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey(kQuillonRegistryKey);

  CQuillonDlg dlg;
  m_pMainWnd = &dlg;
  if (dlg.DoModal() == -1) std::fprintf(stderr, "Quillon: the main dialog could not be created\n");
  // The dialog is a local about to be destroyed, so the main-window pointer is cleared.
  m_pMainWnd = nullptr;

  // No message loop: the program ends with the dialog.
  return FALSE;
}
