// Dialog templates (layout in dialog units), string table and version of
// Quillon.
#include "quillon_resources.h"

namespace {

// The two static controls take id -1 because nothing addresses them; the icon control's last field
// names the icon resource it shows.
constexpr ControlTemplate kAboutControls[] = {
    {-1, ControlKind::Icon, 14, 14, 21, 20, "", 0, IDR_MAINFRAME},
    {-1, ControlKind::Text, 42, 14, 114, 8, "Quillon, 버전 1.0", 0, 0},
    {IDOK, ControlKind::DefPushButton, 113, 41, 50, 14, "확인", 0, 0},
};

// The buttons and the status line are stacked 16 units apart: each is 14 high with a 2-unit gap,
// so 129 + 14 + 2 gives 145.
constexpr ControlTemplate kMainControls[] = {
    {IDC_PICTURE, ControlKind::Picture, 7, 7, 117, 118, "", 0, 0},
    {IDC_OPEN_DEVICE, ControlKind::PushButton, 7, 129, 117, 14, "Open Device", 0, 0},
    {IDC_FINGER_SCAN, ControlKind::PushButton, 7, 145, 117, 14, "Finger Scan", 0, 0},
    {IDC_CLOSE_DEVICE, ControlKind::PushButton, 7, 161, 117, 14, "Close Device", 0, 0},
    {IDC_STATUS, ControlKind::Edit, 7, 177, 117, 14, "", ES_AUTOHSCROLL, 0},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "Quillon 정보", "MS Shell Dlg", 9, 170, 62, true, false, kAboutControls},
    {IDD_QUILLON_DIALOG, "Quillon", "MS Shell Dlg", 9, 131, 198, true, true, kMainControls},
};

// The system-menu entry text loaded by the main dialog; '&' marks its mnemonic letter.
constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, "Quillon 정보(&A)..."},
};

}  // namespace

// The statics are built on the first call, and every call returns the same module.
const ResourceModule& QuillonResources() {
  // This array is static so that it outlives the returned module.
  static const IconResource icons[] = {kQuillonIcon};
  static const ResourceModule module{kDialogs, kStrings, icons, VersionResource{"1.0.0.1", "1.0.0.1"}};
  return module;
}
