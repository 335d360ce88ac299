// The main dialog of Quillon: open the scanner, scan a finger, close the
// scanner; a status line and a preview of the last scan.
#pragma once

#include <array>
#include <memory>

#include "dialogs/dc.h"
#include "dialogs/dialog.h"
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

  static const MessageMap* GetThisMessageMap();
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

  HICON m_hIcon;
  CStatic m_picture;
  std::unique_ptr<std::array<uint8_t, kScanBytes>> m_image;  // null when there is no scan
  CDC m_memDC;
};
