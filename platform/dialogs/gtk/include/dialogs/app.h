// The application object: one per program, made before the program's entry
// and destroyed at exit. The entry (fcc_dialogs_main) calls InitInstance
// once the display is open.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dialogs/icon.h"
#include "dialogs/message_map.h"
#include "dialogs/resources.h"
#include "dialogs/wnd.h"

class CWinApp : public CCmdTarget {
 public:
  CWinApp(const ResourceModule& resources, const char* appName);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // There is no main message loop: a program whose InitInstance returns
  // TRUE ends here as well.
  virtual int Run();

  const ResourceModule& Resources() const { return m_resources; }
  HICON LoadIcon(UINT id);

  // Names the settings key of the program: its settings live in the folder
  // <XDG config home>/<key>/<program name>. Nothing is created until a
  // setting is stored.
  void SetRegistryKey(const char* key);
  std::string GetSettingsFolder() const;

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName;
  const char* m_pszRegistryKey = nullptr;

 private:
  const ResourceModule& m_resources;
  std::map<UINT, std::unique_ptr<Icon>> m_icons;
};

class CWinAppEx : public CWinApp {
 public:
  using CWinApp::CWinApp;
  BOOL InitInstance() override;
};

// The program's application object; null before it is made.
CWinApp* AfxGetApp();
// The resources of the application object; null without one.
const ResourceModule* AfxGetResourceHandle();
// Loads a string resource; FALSE when it does not exist.
BOOL AfxLoadString(UINT id, std::string& text);
// Hosting of embedded controls: nothing to prepare on this platform.
void AfxEnableControlContainer();

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
// The common controls need no preparation here; FALSE for a structure of the
// wrong size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// The program's entry: opens the display and runs the application object.
int AfxWinMain(int argc, char** argv);
