// The main dialog of Quillon: open the scanner, scan a finger, close the
// scanner; a status line and a preview of the last scan.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <scanner_sdk.h>

#include "dialogs/dc.h"
#include "dialogs/dialog.h"
#include "dialogs/tooltip.h"
#include "resource.h"
#include "scan_files.h"

// Status line text when a scan could not be written to its files.
inline constexpr char kFileSaveFailText[] = "FILE_SAVE_FAIL";

class CQuillonDlg : public CDialog {
 public:
  explicit CQuillonDlg(CWnd* parent = nullptr);
  ~CQuillonDlg() override;

  enum { IDD = IDD_QUILLON_DIALOG };

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnBnClickedOpenDevice();
  void OnBnClickedFingerScan();
  void OnBnClickedCloseDevice();
  void OnClose();
  // Enter and Escape; during a bridge call they end the dialog once it is over.
  void OnOK() override;
  void OnCancel() override;

  static const MessageMap* GetThisMessageMap();
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

  HICON m_hIcon;
  CStatic m_picture;
  std::unique_ptr<std::array<uint8_t, kScanBytes>> m_image;  // null when there is no scan
  CDC m_memDC;

 private:
  // The scanner's reports (which device, what the reader asks of the user),
  // from inside the bridge's device calls; taken on the dialog's thread.
  static void OnScannerEvent(nbio_handle_t session, uint32_t event, const char* text, void* dialog);
  void TakeScannerEvent(nbio_handle_t session, uint32_t event, const char* text);
  void EnableScannerButtons(BOOL enable);
  // Around each device call of the bridge, during which the dialog keeps
  // answering (a waiting call): the buttons are disabled meanwhile.
  // EndDeviceCall is true when the dialog was closed during the call and has
  // now ended.
  void BeginDeviceCall();
  bool EndDeviceCall();
  // Closing during a device call: a scan is cancelled, and the dialog ends
  // once the call is over.
  void EndAfterDeviceCall(int result);
  void ShowScannerTip(const std::string& extra = {});

  CToolTipCtrl m_toolTip;           // on the preview: the scanner in use
  std::string m_scannerText;        // what the tip says about the scanner
  bool m_opening = false;           // inside Finger_OpenDevice
  std::string m_openRefusal;        // why the last opening failed
  bool m_inDeviceCall = false;
  nbio_handle_t m_captureSession = 0;  // the scanner session while it captures
  bool m_endAfterCall = false;
  int m_endResult = IDCANCEL;
};
