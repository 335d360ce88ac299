// The one application object of the program.
#include "quillon_app.h"

CQuillonApp theApp;
