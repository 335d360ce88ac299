/*
 * Program entry point: requires an application object and a display, then runs InitInstance. If
 * InitInstance fails, ExitInstance's result is the exit code; otherwise Run's is.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "dialogs/app.h"

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  // Only used to prefix error messages.
  const char* name = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "program";
  if (app == nullptr) {
    std::fprintf(stderr, "%s: no application object\n", name);
    return 1;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: cannot open the display\n", name);
    return 1;
  }
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
