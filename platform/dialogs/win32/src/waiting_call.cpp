/*
 * Runs a blocking function on a worker thread while the calling dialog thread keeps dispatching
 * its messages, and lets that worker send work back to the dialog thread. AfxRunWaitingCall
 * creates a message-only relay window and starts the thread with the function and the relay
 * handle. It then waits on the thread handle and on new messages together. Inside the worker,
 * AfxCallOnWindowThread hands a function to the relay with SendMessageW, so the function runs on
 * the dialog thread while that thread dispatches, and the worker blocks until it returns. If no
 * relay or thread can be made, the function simply runs on the calling thread.
 */
#include "dialogs/waiting_call.h"

#include <process.h>

#include <memory>
#include <type_traits>

#include "text.h"

namespace {

constexpr wchar_t kRelayClass[] = L"FccDialogsRelay";
// Sent to the relay window: lParam points at the function to run.
constexpr UINT kRunHere = WM_APP + 1;

// In a waiting call's thread: the relay window of the dialogs' thread.
thread_local HWND t_relay = nullptr;

FCC_CALLBACK LRESULT CALLBACK relayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunHere) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

bool registerRelayClass() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &relayProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kRelayClass;
  // A class that is already registered counts as success.
  return ::RegisterClassW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct WindowDestroyer {
  void operator()(HWND window) const { ::DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Lives on the caller's stack. It outlives the thread because the caller waits for the thread to
// end before returning.
struct CallStart {
  const std::function<void()>* call;
  HWND relay;
};

FCC_CALLBACK unsigned __stdcall callThread(void* argument) {
  const auto* start = static_cast<const CallStart*>(argument);
  t_relay = start->relay;
  (*start->call)();
  t_relay = nullptr;
  return 0;
}

// Dispatches what came in, keyboard navigation of the dialogs included. A
// quit request is kept for the caller to post again.
void dispatchPending(bool& quit, WPARAM& quitCode) {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessage has already removed the quit request. It is remembered so it can be posted again
    // after the wait instead of being lost.
    if (message.message == WM_QUIT) {
      quit = true;
      quitCode = message.wParam;
      continue;
    }
    HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // IsDialogMessageW on the top-level window handles Tab, Enter and Escape for the dialog the
    // message belongs to.
    if (root != nullptr && ::IsDialogMessageW(root, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

void AfxRunWaitingCall(const std::function<void()>& call) {
  // The static makes the class registration happen once, on the first call.
  static const bool registered = registerRelayClass();
  Window relay(registered ? ::CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              ::GetModuleHandleW(nullptr), nullptr)
                          : nullptr);
  if (!relay) {
    call();
    return;
  }
  CallStart start{&call, relay.get()};
  const Handle thread(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &callThread, &start, 0, nullptr)));
  if (!thread) {
    call();
    return;
  }
  bool quit = false;
  WPARAM quitCode = 0;
  HANDLE waitFor = thread.get();
  for (;;) {
    // WAIT_OBJECT_0 means the thread has ended; WAIT_OBJECT_0 + 1 means messages arrived.
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &waitFor, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 + 1) {
      dispatchPending(quit, quitCode);
      continue;
    }
    // Any other result falls back to an unbounded wait, so the start block and the function
    // outlive the thread.
    if (woke != WAIT_OBJECT_0) ::WaitForSingleObject(waitFor, INFINITE);
    break;
  }
  // Posted once the wait is over, so the caller's own message loop sees the quit request and ends.
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

void AfxCallOnWindowThread(const std::function<void()>& fn) {
  if (t_relay == nullptr) {
    fn();
    return;
  }
  ::SendMessageW(t_relay, kRunHere, 0, reinterpret_cast<LPARAM>(&fn));
}
