// Resource identifiers of Quillon.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_QUILLON_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_PICTURE 1000
#define IDC_OPEN_DEVICE 1001
#define IDC_FINGER_SCAN 1002
#define IDC_CLOSE_DEVICE 1003
#define IDC_STATUS 1004
// Low four bits zero and below 0xF000, as system-menu command ids require.
#define IDM_ABOUTBOX 0x0010
