/*
 * Keeps the one application object in a file-level pointer that the constructor sets and the
 * destructor clears, so the free Afx functions reach resources through it. Icons are built from
 * resources on first request and cached by identifier for the object's lifetime. The settings
 * folder is derived from environment variables, the registry key and the program name.
 */
#include "dialogs/app.h"

#include <cstdlib>

namespace {

// The one application object of the program (process-wide by design).
CWinApp* g_application = nullptr;

}  // namespace

CWinApp::CWinApp(const ResourceModule& resources, const char* appName)
    : m_pszAppName(appName), m_resources(resources) {
  // A later application object replaces an earlier one here.
  g_application = this;
}

CWinApp::~CWinApp() {
  // Only cleared when it still points here, so destroying an older object leaves a newer one
  // registered.
  if (g_application == this) g_application = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
int CWinApp::Run() { return ExitInstance(); }

HICON CWinApp::LoadIcon(UINT id) {
  // A cached icon returns the same handle each time; failed lookups are not cached and are retried
  // on every call.
  if (const auto found = m_icons.find(id); found != m_icons.end()) return found->second.get();
  const IconResource* resource = m_resources.FindIcon(id);
  if (resource == nullptr) return nullptr;
  std::unique_ptr<Icon> icon = MakeIcon(*resource);
  if (!icon) return nullptr;
  HICON handle = icon.get();
  m_icons.emplace(id, std::move(icon));
  return handle;
}

void CWinApp::SetRegistryKey(const char* key) { m_pszRegistryKey = key; }

std::string CWinApp::GetSettingsFolder() const {
  if (m_pszRegistryKey == nullptr || m_pszAppName == nullptr) return {};
  std::string base;
  // Only absolute paths count: with XDG_CONFIG_HOME unset, HOME=/h, key "K" and name "P" the
  // result is /h/.config/K/P; neither absolute gives an empty string.
  if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/" + m_pszRegistryKey + "/" + m_pszAppName;
}

BOOL CWinAppEx::InitInstance() { return CWinApp::InitInstance(); }

CWinApp* AfxGetApp() { return g_application; }

const ResourceModule* AfxGetResourceHandle() {
  return g_application != nullptr ? &g_application->Resources() : nullptr;
}

BOOL AfxLoadString(UINT id, std::string& text) {
  const ResourceModule* resources = AfxGetResourceHandle();
  const StringResource* found = resources != nullptr ? resources->FindString(id) : nullptr;
  if (found == nullptr) return FALSE;
  text = std::string(found->text);
  return TRUE;
}

void AfxEnableControlContainer() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
