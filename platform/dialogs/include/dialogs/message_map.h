// Message maps: each class lists the messages it handles; a message goes to
// the first entry that matches, searching the most derived class first, and
// to the window's default processing when no entry matches.
#pragma once

#include <functional>
#include <vector>

#include "dialogs/icon.h"
#include "dialogs/types.h"

class CCmdTarget;

using MessageHandler = std::function<LRESULT(CCmdTarget&, WPARAM, LPARAM)>;

struct MessageMapEntry {
  UINT message = 0;
  UINT code = 0;  // WM_COMMAND only: notification code
  UINT id = 0;    // WM_COMMAND only: control or command identifier
  MessageHandler handler;
};

struct MessageMap {
  const MessageMap* base = nullptr;
  std::vector<MessageMapEntry> entries;
};

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  virtual const MessageMap* GetMessageMap() const { return nullptr; }
};

// Entry makers, one per kind of message.
namespace msg {

template <class T>
MessageMapEntry SysCommand(void (T::*handler)(UINT, LPARAM)) {
  return {WM_SYSCOMMAND, 0, 0, [handler](CCmdTarget& target, WPARAM w, LPARAM l) -> LRESULT {
            (static_cast<T&>(target).*handler)(static_cast<UINT>(w), l);
            return 0;
          }};
}

template <class T>
MessageMapEntry Paint(void (T::*handler)()) {
  return {WM_PAINT, 0, 0, [handler](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
            (static_cast<T&>(target).*handler)();
            return 0;
          }};
}

template <class T>
MessageMapEntry QueryDragIcon(HCURSOR (T::*handler)()) {
  return {WM_QUERYDRAGICON, 0, 0, [handler](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
            return reinterpret_cast<LRESULT>((static_cast<T&>(target).*handler)());
          }};
}

template <class T>
MessageMapEntry Close(void (T::*handler)()) {
  return {WM_CLOSE, 0, 0, [handler](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
            (static_cast<T&>(target).*handler)();
            return 0;
          }};
}

template <class T>
MessageMapEntry InitDialog(BOOL (T::*handler)()) {
  return {WM_INITDIALOG, 0, 0, [handler](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
            return (static_cast<T&>(target).*handler)();
          }};
}

// A command from a menu, accelerator or button (notification code 0).
template <class T>
MessageMapEntry Command(UINT id, void (T::*handler)()) {
  return {WM_COMMAND, 0, id, [handler](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
            (static_cast<T&>(target).*handler)();
            return 0;
          }};
}

template <class T>
MessageMapEntry ButtonClicked(UINT id, void (T::*handler)()) {
  MessageMapEntry entry = Command(id, handler);
  entry.code = BN_CLICKED;
  return entry;
}

}  // namespace msg
