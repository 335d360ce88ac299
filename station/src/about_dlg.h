// The about box: icon, program name and version, OK button.
#pragma once

#include "dialogs/dialog.h"
#include "resource.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg() : CDialog(IDD) {}

  enum { IDD = IDD_ABOUTBOX };
};
