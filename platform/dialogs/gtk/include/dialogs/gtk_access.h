// The GTK widget showing a window while its dialog is on screen (for
// programs that need to reach the toolkit, e.g. desktop tests).
#pragma once

#include "dialogs/wnd.h"

typedef struct _GtkWidget GtkWidget;

// Null when the window is not on screen.
GtkWidget* AfxGetWidget(const CWnd* wnd);
