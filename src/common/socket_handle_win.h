#pragma once
// RAII owners of Winsock resources beside the plain ones of handle_win.h (the socket itself is
// unique_socket, in loopback_win.h).
#include <winsock2.h>
#include <windows.h>

namespace vortaline {

// A Winsock event object.
class wsa_event {
 public:
  wsa_event() : event_(WSACreateEvent()) {}
  ~wsa_event() {
    if (valid()) WSACloseEvent(event_);
  }
  wsa_event(const wsa_event&) = delete;
  wsa_event& operator=(const wsa_event&) = delete;
  WSAEVENT get() const { return event_; }
  bool valid() const { return event_ != WSA_INVALID_EVENT; }

 private:
  WSAEVENT event_;
};

}  // namespace vortaline
