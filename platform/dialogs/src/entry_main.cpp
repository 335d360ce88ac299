// The program entry of a dialog application; linked from fcc_dialogs_main.
#include "dialogs/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
