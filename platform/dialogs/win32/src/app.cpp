/*
 * Provides the process-wide application object: its startup sequence, resource lookup and settings
 * stored under HKEY_CURRENT_USER. The constructor makes the object the one AfxGetApp returns.
 * AfxWinMain then calls InitInstance and then either ExitInstance or Run, and Run here goes
 * straight to ExitInstance. Settings live under Software\<registry key>\<app name>, so
 * SetRegistryKey must be called before any profile call; until then reads give the fallback and
 * writes fail. Texts cross into the system through Widen and Narrow.
 */
#include "dialogs/app.h"

#include <memory>
#include <type_traits>
#include <vector>

#include "text.h"

namespace {

// The one application object of the program (process-wide by design).
CWinApp* g_application = nullptr;

// Lets a unique_ptr close a registry handle on every return path.
struct KeyCloser {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

}  // namespace

CWinApp::CWinApp(const ResourceModule& resources, const char* appName)
    : m_hInstance(::GetModuleHandleW(nullptr)), m_pszAppName(appName), m_resources(resources) {
  // The most recently constructed object becomes the one AfxGetApp returns.
  g_application = this;
}

CWinApp::~CWinApp() {
  // Clears the pointer only while it still names this object, so destroying an older object does
  // not unregister a newer one.
  if (g_application == this) g_application = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
int CWinApp::Run() { return ExitInstance(); }

// With LR_SHARED the system keeps the icon, so callers must not destroy it. LR_DEFAULTSIZE with a
// zero size picks the system's icon size.
HICON CWinApp::LoadIcon(UINT id) {
  return static_cast<HICON>(
      ::LoadImageW(m_hInstance, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

void CWinApp::SetRegistryKey(const char* key) { m_pszRegistryKey = key; }

// For example, key "Acme" and app "Tool" give "Software\Acme\Tool". The result is empty while
// either part is unset.
std::string CWinApp::GetRegistryKeyPath() const {
  if (m_pszRegistryKey == nullptr || m_pszAppName == nullptr) return {};
  return std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszAppName;
}

// RegCreateKeyExW opens the key or creates it when absent. The caller owns the returned handle.
// The result is nullptr when there is no path or the call fails.
HKEY CWinApp::GetAppRegistryKey() const {
  const std::string path = GetRegistryKeyPath();
  if (path.empty()) return nullptr;
  const std::wstring wide = Widen(path);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// Creates the application key and the section subkey as needed, then writes a REG_SZ value. The
// byte count includes the terminating null: "abc" becomes 4 wchar_t, which is 8 bytes.
BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) {
  if (section == nullptr || entry == nullptr || value == nullptr) return FALSE;
  const Key app(GetAppRegistryKey());
  if (!app) return FALSE;
  HKEY sectionKey = nullptr;
  if (::RegCreateKeyExW(app.get(), Widen(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &sectionKey, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  const Key held(sectionKey);
  const std::wstring data = Widen(value);
  return ::RegSetValueExW(sectionKey, Widen(entry).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Reads through RegGetValueW, which creates no keys, so reading a setting never makes the settings
// key. The first call only learns the size in bytes; the second reads the value.
std::string CWinApp::GetProfileString(const char* section, const char* entry, const char* fallback) const {
  const std::string otherwise = fallback != nullptr ? fallback : "";
  const std::string path = GetRegistryKeyPath();
  if (path.empty() || section == nullptr || entry == nullptr) return otherwise;
  const std::wstring sectionPath = Widen(path + "\\" + section);
  DWORD size = 0;
  const std::wstring name = Widen(entry);
  if (::RegGetValueW(HKEY_CURRENT_USER, sectionPath.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return otherwise;
  }
  // One extra wchar_t keeps the text terminated. For example, a size of 8 bytes gives 5 elements,
  // and the second call is told 10 bytes.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, sectionPath.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(),
                     &size) != ERROR_SUCCESS) {
    return otherwise;
  }
  return Narrow(data.data());
}

BOOL CWinAppEx::InitInstance() { return CWinApp::InitInstance(); }

CWinApp* AfxGetApp() { return g_application; }

HINSTANCE AfxGetResourceHandle() {
  // Before any application object exists, resources come from the executable's own module.
  return g_application != nullptr ? g_application->m_hInstance : ::GetModuleHandleW(nullptr);
}

BOOL AfxLoadString(UINT id, std::string& text) {
  const wchar_t* resource = nullptr;
  // With a zero buffer size the call hands out the resource's own text.
  const int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || resource == nullptr) return FALSE;
  // The resource text is not null-terminated, so its returned length bounds the view. A length of
  // zero (an empty or missing string) returns FALSE.
  text = Narrow(std::wstring_view(resource, static_cast<size_t>(length)));
  return TRUE;
}

void AfxEnableControlContainer() {}

// Returns 1 when no application object was constructed. When InitInstance returns FALSE, Run is
// skipped and ExitInstance's code is returned.
int AfxWinMain(int /*argc*/, char** /*argv*/) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
