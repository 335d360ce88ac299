// The application object of Quillon: runs the main dialog modally and ends
// the program when it closes.
#pragma once

#include "dialogs/app.h"

class CQuillonApp : public CWinAppEx {
 public:
  CQuillonApp();
  BOOL InitInstance() override;
};

// The settings key the class library keeps the program's settings under.
inline constexpr char kQuillonRegistryKey[] = "로컬 응용 프로그램 마법사에서 생성된 응용 프로그램";
