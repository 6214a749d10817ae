/*
 * Ties one WSAStartup to one WSACleanup through an object's scope; started() tells whether sockets
 * may be used.
 */
#pragma once
// Winsock 2.2 for the lifetime of the object.
#include <winsock2.h>

namespace vortaline {

class winsock_session {
 public:
  winsock_session() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~winsock_session() {
    // A failed WSAStartup must not be matched by a WSACleanup.
    if (started_) WSACleanup();
  }
  winsock_session(const winsock_session&) = delete;
  winsock_session& operator=(const winsock_session&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace vortaline
