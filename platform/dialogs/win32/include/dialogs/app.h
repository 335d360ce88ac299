// The application object: one per program, made before the program's entry
// and destroyed at exit. The entry (fcc_dialogs_main) calls InitInstance.
// Dialogs, strings and icons come from the program's resources (its
// resource script); the resource tables handed over describe the same.
#pragma once

#include <string>

#include "dialogs/types.h"  // windows.h before commctrl.h

#include <commctrl.h>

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
  // An icon resource of the program (shared, never destroyed); null when
  // there is none.
  HICON LoadIcon(UINT id);

  // Names the settings key of the program (UTF-8): its settings live in the
  // registry under HKEY_CURRENT_USER\Software\<key>\<program name>. Nothing
  // is created until a setting is stored.
  void SetRegistryKey(const char* key);
  // "Software\<key>\<program name>"; empty without a key.
  std::string GetRegistryKeyPath() const;
  // Opens the program's settings key, creating it; null without a key or
  // when it cannot be made. The caller closes it.
  HKEY GetAppRegistryKey() const;
  BOOL WriteProfileString(const char* section, const char* entry, const char* value);
  std::string GetProfileString(const char* section, const char* entry, const char* fallback = "") const;

  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName;
  const char* m_pszRegistryKey = nullptr;

 private:
  const ResourceModule& m_resources;
};

class CWinAppEx : public CWinApp {
 public:
  using CWinApp::CWinApp;
  BOOL InitInstance() override;
};

// The program's application object; null before it is made.
CWinApp* AfxGetApp();
// The module holding the program's resources.
HINSTANCE AfxGetResourceHandle();
// Loads a string resource (as UTF-8); FALSE when it does not exist.
BOOL AfxLoadString(UINT id, std::string& text);
// Hosting of embedded controls: nothing to prepare in this library.
void AfxEnableControlContainer();

// The program's entry: runs the application object.
int AfxWinMain(int argc, char** argv);
