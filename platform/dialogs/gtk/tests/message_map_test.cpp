// Message dispatch, data exchange and the default handling of a dialog,
// driven without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/app.h"
#include "dialogs/dialog.h"

namespace {

// Only this template id exists; kTemplate + 1 is used later as an id with no template.
constexpr UINT kTemplate = 500;
constexpr int kButton = 10;
constexpr int kEdit = 11;
constexpr int kPicture = 12;
constexpr UINT kCustomCommand = 0x20;

// Positions are in dialog units; the edit box starts with "start", which a test reads back.
constexpr ControlTemplate kControls[] = {
    {kButton, ControlKind::PushButton, 4, 4, 40, 14, "&Go", 0, 0},
    {kEdit, ControlKind::Edit, 4, 20, 40, 14, "start", ES_AUTOHSCROLL, 0},
    {kPicture, ControlKind::Picture, 50, 4, 40, 40, "", 0, 0},
};
constexpr DialogTemplate kDialogs[] = {{kTemplate, "Test", "MS Shell Dlg", 9, 100, 60, true, false, kControls}};
constexpr StringResource kStrings[] = {{7, "seven"}};

// No icons and no version record are given to the module.
const ResourceModule kResources{kDialogs, kStrings, {}, {}};

// Constructing this object makes the application object that dialog creation requires.
class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(kResources, "test") {}
};

class BaseDialog : public CDialog {
 public:
  BaseDialog() : CDialog(kTemplate) {}
  std::vector<std::string> calls;

 protected:
  void OnGo() { calls.push_back("base go"); }
  void OnSysCommand(UINT id, LPARAM lParam) {
    calls.push_back("syscommand " + std::to_string(id));
    CDialog::OnSysCommand(id, lParam);
  }
  // Each map links to its parent's map through base, so lookup walks from the derived class toward
  // CDialog.
  static const MessageMap* GetThisMessageMap() {
    static const MessageMap map{CDialog::GetThisMessageMap(),
                                {msg::ButtonClicked(kButton, &BaseDialog::OnGo),
                                 msg::SysCommand(&BaseDialog::OnSysCommand)}};
    return &map;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
};

class DerivedDialog : public BaseDialog {
 public:
  CStatic picture;

 protected:
  // Binds the picture member to control kPicture when the dialog is created, so
  // GetDlgItem(kPicture) returns &picture.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kPicture, picture); }
  void OnGo() { calls.push_back("derived go"); }
  void OnCancel() override {
    calls.push_back("cancel");
    CDialog::OnCancel();
  }
  static const MessageMap* GetThisMessageMap() {
    // This entry has the same id and code as the base's, so it shadows the base entry. The base's
    // SysCommand entry still applies.
    static const MessageMap map{BaseDialog::GetThisMessageMap(), {msg::ButtonClicked(kButton, &DerivedDialog::OnGo)}};
    return &map;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
};

TEST(MessageMap, MostDerivedEntryWinsAndBaseEntriesStillApply) {
  TestApp app;
  DerivedDialog dialog;
  ASSERT_TRUE(dialog.CreateDetached());
  // BN_CLICKED reaches DerivedDialog::OnGo. Code 5 and id 99 match no entry. Command 0x20 reaches
  // the base handler and is recorded as "syscommand 32".
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), 0);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, 5), 0);  // another notification: no entry
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(99, BN_CLICKED), 0);
  dialog.SendMessage(WM_SYSCOMMAND, kCustomCommand, 0);
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"derived go", "syscommand 32"}));
  // -1 means the dialog has not ended yet.
  EXPECT_EQ(dialog.GetModalResult(), -1);

  // Close from the window menu: system command, close, cancel.
  dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);
  // Even with 0x2 added to SC_CLOSE, the command goes through the default close handling to
  // OnCancel, which sets the modal result to IDCANCEL.
  EXPECT_EQ(dialog.calls.back(), "cancel");
  EXPECT_EQ(dialog.GetModalResult(), IDCANCEL);
}

TEST(MessageMap, ControlsBindingAndTexts) {
  TestApp app;
  DerivedDialog dialog;
  // Before the dialog is created, lookups find nothing.
  EXPECT_EQ(dialog.GetDlgItem(kEdit), nullptr);  // no window yet
  ASSERT_TRUE(dialog.CreateDetached());
  EXPECT_EQ(dialog.GetDlgItem(kPicture), &dialog.picture);
  EXPECT_EQ(dialog.picture.GetDlgCtrlID(), kPicture);
  EXPECT_EQ(dialog.GetDlgItem(42), nullptr);
  CWnd* edit = dialog.GetDlgItem(kEdit);
  ASSERT_NE(edit, nullptr);
  // Repeated lookups of an unbound control return the same object.
  EXPECT_EQ(edit, dialog.GetDlgItem(kEdit));
  EXPECT_EQ(edit->GetWindowText(), "start");
  // UTF-8 text outside ASCII must round-trip unchanged.
  dialog.SetDlgItemText(kEdit, "정보");
  EXPECT_EQ(edit->GetWindowText(), "정보");
  CRect client;
  dialog.GetClientRect(&client);
  EXPECT_GT(client.Width(), 100);
  // The system menu of a dialog ends with the close entry.
  EXPECT_EQ(dialog.GetSystemMenu(FALSE)->Items().back().id, static_cast<UINT_PTR>(SC_CLOSE));

  std::string text;
  // Looked up in the application's string table; id 8 is not in it.
  EXPECT_TRUE(AfxLoadString(7, text));
  EXPECT_EQ(text, "seven");
  EXPECT_FALSE(AfxLoadString(8, text));

  // Destroying the window detaches the bound member, and later lookups return null. The click sent
  // afterwards reaches no handler, so calls stays empty.
  dialog.DestroyWindow();
  EXPECT_EQ(dialog.picture.m_hWnd, nullptr);
  EXPECT_EQ(dialog.GetDlgItem(kEdit), nullptr);
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), 0);  // no window: ignored
  EXPECT_TRUE(dialog.calls.empty());
}

TEST(MessageMap, DialogNeedsApplicationAndTemplate) {
  DerivedDialog orphan;
  // No application object exists yet, so creation fails and DoModal returns -1.
  EXPECT_FALSE(orphan.CreateDetached());
  EXPECT_EQ(orphan.DoModal(), -1);
  TestApp app;
  CDialog unknown(kTemplate + 1);
  EXPECT_FALSE(unknown.CreateDetached());
  // dwSize must equal the size of the structure; 4 is refused.
  INITCOMMONCONTROLSEX wrong{4, ICC_WIN95_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  INITCOMMONCONTROLSEX right{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&right));
}

}  // namespace
