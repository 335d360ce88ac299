#include "quillon_dlg.h"

#include <string>

#include "about_dlg.h"
#include "dialogs/app.h"
#include "dialogs/diagnostics.h"
#include "dialogs/waiting_call.h"
#include "kestrom.h"

namespace {

constexpr int32_t kScanTimeout = 5000;
constexpr char kBmpFileName[] = "finger.bmp";
constexpr char kRawFileName[] = "finger.raw";
constexpr char kNoScannerTip[] = "No scanner open";
constexpr int kScannerButtons[] = {IDC_OPEN_DEVICE, IDC_FINGER_SCAN, IDC_CLOSE_DEVICE};

}  // namespace

CQuillonDlg::CQuillonDlg(CWnd* parent)
    : CDialog(IDD, parent), m_hIcon(AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr) {}

CQuillonDlg::~CQuillonDlg() { NBioAPI_SetEventCallback(nullptr, nullptr); }

void CQuillonDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PICTURE, m_picture);
}

const MessageMap* CQuillonDlg::GetThisMessageMap() {
  static const MessageMap map{CDialog::GetThisMessageMap(),
                              {
                                  msg::SysCommand(&CQuillonDlg::OnSysCommand),
                                  msg::Paint(&CQuillonDlg::OnPaint),
                                  msg::QueryDragIcon(&CQuillonDlg::OnQueryDragIcon),
                                  msg::Command(IDOK, &CQuillonDlg::OnOK),
                                  msg::ButtonClicked(IDC_OPEN_DEVICE, &CQuillonDlg::OnBnClickedOpenDevice),
                                  msg::ButtonClicked(IDC_FINGER_SCAN, &CQuillonDlg::OnBnClickedFingerScan),
                                  msg::ButtonClicked(IDC_CLOSE_DEVICE, &CQuillonDlg::OnBnClickedCloseDevice),
                                  msg::Close(&CQuillonDlg::OnClose),
                              }};
  return &map;
}

BOOL CQuillonDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The about entry goes at the end of the system menu.
  static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX && IDM_ABOUTBOX < 0xF000);
  if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
    std::string strAboutMenu;
    [[maybe_unused]] const BOOL bNameValid = AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
    ASSERT(bNameValid);
    if (!strAboutMenu.empty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
    }
  }

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_image.reset();
  CClientDC dc(this);
  m_memDC.CreateCompatibleDC(&dc);

  // The operator sees which scanner is in use on the preview's tip; the
  // status line keeps its texts.
  NBioAPI_SetEventCallback(&CQuillonDlg::OnScannerEvent, this);
  m_scannerText = kNoScannerTip;
  m_toolTip.Create(this);
  m_toolTip.AddTool(GetDlgItem(IDC_PICTURE), m_scannerText.c_str());
  return TRUE;
}

void CQuillonDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CQuillonDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
    return;
  }
  if (m_image) {
    CClientDC dc(&m_picture);
    CRect rect;
    m_picture.GetWindowRect(&rect);
    dc.SetStretchBltMode(HALFTONE);
    dc.StretchBlt(0, 0, rect.Width(), rect.Height(), &m_memDC, 0, 0, kScanWidth, kScanHeight, SRCCOPY);
  }
  CDialog::OnPaint();
}

HCURSOR CQuillonDlg::OnQueryDragIcon() { return m_hIcon; }

void CQuillonDlg::OnBnClickedOpenDevice() {
  if (m_inDeviceCall) return;  // a click that got past the disabled button
  m_opening = true;
  m_openRefusal.clear();
  BeginDeviceCall();
  int32_t status = 0;
  AfxRunWaitingCall([&status] { status = Finger_OpenDevice(); });
  m_opening = false;
  if (EndDeviceCall()) return;
  if (status != 0) m_scannerText = m_openRefusal.empty() ? kNoScannerTip : "Scanner not opened: " + m_openRefusal;
  ShowScannerTip();
  SetDlgItemText(IDC_STATUS, status == 0 ? "DEVICE_OPEN_SUCCESS" : Finger_Error(status));
}

void CQuillonDlg::OnBnClickedCloseDevice() {
  if (m_inDeviceCall) return;
  BeginDeviceCall();
  int32_t status = 0;
  AfxRunWaitingCall([&status] { status = Finger_CloseDevice(); });
  if (EndDeviceCall()) return;
  if (status == 0) {
    m_scannerText = kNoScannerTip;
    ShowScannerTip();
  }
  SetDlgItemText(IDC_STATUS, status == 0 ? "DEVICE_CLOSE_SUCCESS" : Finger_Error(status));
}

void CQuillonDlg::OnBnClickedFingerScan() {
  if (m_inDeviceCall) return;
  m_image.reset();
  m_image = std::make_unique<std::array<uint8_t, kScanBytes>>();

  // The dialog keeps answering while the scan waits for the finger: nothing
  // may call the bridge again meanwhile, and closing the window cancels it.
  BeginDeviceCall();
  TRACE("Finger_Scan start.");
  int32_t status = 0;
  uint8_t* const image = m_image->data();
  AfxRunWaitingCall([&status, image] { status = Finger_Scan(image, kScanTimeout); });
  TRACE("Finger_Scan end.");
  // Closed during the scan: the program ends without writing a file.
  if (EndDeviceCall()) return;
  ShowScannerTip();
  SetDlgItemText(IDC_STATUS, Finger_Error(status));
  if (status != 0) {
    m_image.reset();
    return;
  }

  // Both files are written under temporary names first and replace the
  // previous scan's files only when both are complete.
  FileReplacement files;
  TRACE("MakeBmp8 start.");
  MakeBmp8(m_image->data(), kScanWidth, kScanHeight, kBmpFileName, files);
  TRACE("MakeBmp8 end.");
  SaveRaw(*m_image, kRawFileName, files);
  TRACE("RAW file save end.");
  if (!files.Commit()) {
    // The previous files stay; this scan is dropped like a failed one.
    SetDlgItemText(IDC_STATUS, kFileSaveFailText);
    m_image.reset();
    return;
  }

  if (std::unique_ptr<CBitmap> bitmap = LoadBitmapFromFile(kBmpFileName)) {
    m_memDC.SelectObject(std::move(bitmap));  // the previous preview bitmap is deleted
  }
  Invalidate(TRUE);
}

void CQuillonDlg::OnClose() {
  if (m_inDeviceCall) {
    // A scan may be writing into m_image: it stays until the call is over.
    EndAfterDeviceCall(IDCANCEL);
    return;
  }
  m_image.reset();
  CDialog::OnClose();
}

void CQuillonDlg::OnOK() {
  if (m_inDeviceCall) {
    EndAfterDeviceCall(IDOK);
    return;
  }
  CDialog::OnOK();
}

void CQuillonDlg::OnCancel() {
  if (m_inDeviceCall) {
    EndAfterDeviceCall(IDCANCEL);
    return;
  }
  CDialog::OnCancel();
}

void CQuillonDlg::EndAfterDeviceCall(int result) {
  m_endAfterCall = true;
  m_endResult = result;
  if (m_captureSession != 0) NBioAPI_CancelCapture(m_captureSession);
}

void CQuillonDlg::BeginDeviceCall() {
  m_inDeviceCall = true;
  EnableScannerButtons(FALSE);
}

bool CQuillonDlg::EndDeviceCall() {
  m_inDeviceCall = false;
  EnableScannerButtons(TRUE);
  if (!m_endAfterCall) return false;
  m_endAfterCall = false;
  m_image.reset();
  EndDialog(m_endResult);
  return true;
}

void CQuillonDlg::EnableScannerButtons(BOOL enable) {
  for (const int id : kScannerButtons) {
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable);
  }
}

void CQuillonDlg::ShowScannerTip(const std::string& extra) {
  const std::string tip = extra.empty() ? m_scannerText : m_scannerText + "\n" + extra;
  m_toolTip.UpdateTipText(tip.c_str(), GetDlgItem(IDC_PICTURE));
}

void CQuillonDlg::OnScannerEvent(nbio_handle_t session, uint32_t event, const char* text, void* dialog) {
  // The reports come from inside the device calls, which may run on a thread
  // of their own: the dialog takes them on its thread.
  AfxCallOnWindowThread([=] { static_cast<CQuillonDlg*>(dialog)->TakeScannerEvent(session, event, text); });
}

void CQuillonDlg::TakeScannerEvent(nbio_handle_t session, uint32_t event, const char* text) {
  switch (event) {
    case NBIO_EVENT_DEVICE_OPENED:
      // Closing the scanner opens the simulated one for a moment as well.
      if (m_opening) m_scannerText = std::string("Scanner: ") + text;
      break;
    case NBIO_EVENT_DEVICE_REFUSED:
      if (m_opening) m_openRefusal = text;
      break;
    case NBIO_EVENT_CAPTURE_STARTED:
      m_captureSession = session;
      if (m_endAfterCall) NBioAPI_CancelCapture(session);
      break;
    case NBIO_EVENT_RETRY:
      ShowScannerTip(std::string("Place the finger again: ") + text);
      break;
    case NBIO_EVENT_CAPTURE_ENDED:
      m_captureSession = 0;
      break;
    default:
      break;
  }
}
