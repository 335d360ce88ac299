// Dialogs made from a dialog template, run modally.
#pragma once

#include <memory>

#include "dialogs/resources.h"
#include "dialogs/wnd.h"

class DialogView;

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Attaches a control object to the dialog's control with the given
// identifier (once; later exchanges leave it attached).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Shows the dialog on screen and runs it until EndDialog; the window is
  // gone afterwards. The result given to EndDialog, or -1 when the dialog
  // could not be made (no template, no display).
  virtual INT_PTR DoModal();

  // Makes the dialog's window and initialises it (WM_INITDIALOG) without
  // putting it on screen, so that it can be driven through its messages.
  BOOL CreateDetached();
  void DestroyWindow();

  void EndDialog(int result);
  // The result given to EndDialog; -1 while the dialog runs.
  INT_PTR GetModalResult() const { return m_nModalResult; }

  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual BOOL OnInitDialog();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  static const MessageMap* GetThisMessageMap();
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

 private:
  BOOL BuildWindow(double dpi);
  void InitializeWindow();

  UINT m_templateId;
  CWnd* m_pParentWnd;
  INT_PTR m_nModalResult = -1;
  std::unique_ptr<WindowImpl> m_window;
  std::unique_ptr<DialogView> m_view;
};
