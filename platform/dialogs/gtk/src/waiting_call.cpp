#include "dialogs/waiting_call.h"

// The calls run on the dialogs' thread: code that waits there iterates the
// GLib main loop, which dispatches the dialogs' events meanwhile.
void AfxRunWaitingCall(const std::function<void()>& call) { call(); }

void AfxCallOnWindowThread(const std::function<void()>& fn) { fn(); }
