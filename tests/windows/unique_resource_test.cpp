// The one owner of Windows resources: a close keeps the thread's last error, and every kind closes
// what it holds exactly once.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "common/handle_win.h"
#include "common/socket_handle_win.h"
#include "common/system_library_win.h"
#include "common/winsock_win.h"

namespace vortaline {
namespace {

int closes = 0;

// A kind whose close fails and sets an error of its own, as a close of a handle gone bad does.
struct failing_close_traits {
  using value_type = int;
  static int none() { return 0; }
  static bool valid(int v) { return v != 0; }
  static void close(int) {
    ++closes;
    SetLastError(ERROR_INVALID_HANDLE);
  }
};

TEST(UniqueResource, AClosingOwnerKeepsTheLastErrorOfTheCallBeforeIt) {
  closes = 0;
  {
    unique_resource<failing_close_traits> owner(7);
    unique_resource<failing_close_traits> moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    SetLastError(ERROR_DISK_FULL);
    moved.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    SetLastError(ERROR_ACCESS_DENIED);
    moved.reset(9);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the destructor's close too";
  EXPECT_EQ(closes, 2);
}

TEST(UniqueResource, EachKindClosesItsOwnResource) {
  winsock_session winsock;
  ASSERT_TRUE(winsock.started());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  { unique_handle owner(copy); }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(copy, &flags)) << "the handle is closed";
  EXPECT_TRUE(GetHandleInformation(event, &flags));
  CloseHandle(event);

  SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(raw, INVALID_SOCKET);
  { unique_socket owner(raw); }
  int type = 0;
  int size = sizeof type;
  EXPECT_NE(getsockopt(raw, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size), 0) << "the socket is closed";

  WIN32_FIND_DATAW found;
  find_handle none(FindFirstFileW(L"C:\\no-such-folder-here\\*", &found));
  EXPECT_FALSE(none.valid());
  const system_library kernel(L"kernel32.dll");
  EXPECT_NE(kernel.function<decltype(GetTickCount64)>("GetTickCount64"), nullptr);
  const system_library missing(L"no-such-library.dll");
  EXPECT_EQ(missing.function<decltype(GetTickCount64)>("GetTickCount64"), nullptr);
}

}  // namespace
}  // namespace vortaline
