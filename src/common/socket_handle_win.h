#pragma once
// RAII owners of Winsock resources, kinds of the one owner of unique_resource_win.h, beside the
// plain ones of handle_win.h.
#include <winsock2.h>
#include <windows.h>

#include "common/unique_resource_win.h"

namespace vortaline {

// A socket; INVALID_SOCKET means "none".
struct socket_traits {
  using value_type = SOCKET;
  static SOCKET none() { return INVALID_SOCKET; }
  static bool valid(SOCKET s) { return s != INVALID_SOCKET; }
  static void close(SOCKET s) { closesocket(s); }
};
using unique_socket = unique_resource<socket_traits>;

// A Winsock event object, made when the owner is.
struct wsa_event_traits {
  using value_type = WSAEVENT;
  static WSAEVENT none() { return WSA_INVALID_EVENT; }
  static bool valid(WSAEVENT e) { return e != WSA_INVALID_EVENT; }
  static void close(WSAEVENT e) { WSACloseEvent(e); }
};
class wsa_event : public unique_resource<wsa_event_traits> {
 public:
  wsa_event() : unique_resource(WSACreateEvent()) {}
};

}  // namespace vortaline
