// Calls that wait (a scanner's capture, say) made from a dialog's handler,
// while the program's dialogs keep answering: they repaint, and a close or a
// key reaches its handler, which may end the wait through the called code's
// own means of cancelling.
#pragma once

#include <functional>

// Runs call to its end and returns then. With GTK the call runs on this
// thread and iterates the main loop itself while it waits; with Win32 it
// runs on a thread of its own while this thread dispatches messages.
void AfxRunWaitingCall(const std::function<void()>& call);

// Runs fn on the thread of the dialogs and returns when it is done: directly
// on that thread, and from inside a waiting call's thread by handing it over
// (the dialogs' thread dispatches it while it waits).
void AfxCallOnWindowThread(const std::function<void()>& fn);
