// Test support: the message boxes a program under test shows, read as the user sees them and
// answered.
#include "support_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vortaline::testing {
namespace {

struct box_search {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_boxes(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<box_search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (owner == search->pid && std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::wstring window_text(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// One of four places at the bottom left of the screen where a box being read shows its icon,
// claimed through a named mutex by one reader at a time. The icons lie on a rising diagonal, so
// no box moved to one place (a box spreads right and down from its icon) covers the icon at
// another, and boxes still waiting in the middle of the screen are far from all four.
class screen_slot {
 public:
  screen_slot() {
    for (int round = 0; round < 200 && !mutex_; ++round) {
      for (int k = 0; k < 4 && !mutex_; ++k) {
        HANDLE m = CreateMutexW(nullptr, FALSE, (L"Local\\vortaline-tests-box-place-" + std::to_wstring(k)).c_str());
        DWORD wait = m ? WaitForSingleObject(m, 0) : WAIT_FAILED;
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
          mutex_ = m;
          index_ = k;
        } else if (m) {
          CloseHandle(m);
        }
      }
      if (!mutex_) Sleep(50);
    }
  }
  ~screen_slot() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  screen_slot(const screen_slot&) = delete;
  screen_slot& operator=(const screen_slot&) = delete;
  bool held() const { return mutex_ != nullptr; }
  POINT icon_position() const { return POINT{5 + 75 * index_, 980 - 100 * index_}; }

 private:
  HANDLE mutex_ = nullptr;
  int index_ = 0;
};

// The icon control's colours as they are on the screen now.
seen_box::icon_kind icon_colours(HWND icon_control) {
  RECT r;
  GetWindowRect(icon_control, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return seen_box::icon_kind::none;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  int red = 0, yellow = 0, blue = 0;
  for (std::size_t k = 0; k + 3 < pixels.size(); k += 4) {
    int b = pixels[k], g = pixels[k + 1], rr = pixels[k + 2];
    if (rr > 150 && g < 110 && b < 110) ++red;
    else if (rr > 150 && g > 150 && b < 110) ++yellow;
    else if (b > 150 && rr < 110) ++blue;
  }
  int most = std::max({red, yellow, blue});
  if (most < 20) return seen_box::icon_kind::none;
  if (most == red) return seen_box::icon_kind::error;
  if (most == yellow) return seen_box::icon_kind::warning;
  return seen_box::icon_kind::information;
}

// The box's icon belongs to the other process, so its handle cannot be inspected here; the
// icon is told by its colours on the screen: red for error, yellow for warning, blue for
// information.
seen_box::icon_kind icon_of(HWND box) {
  HWND icon_control = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (SendMessageW(child, STM_GETICON, 0, 0) != 0) icon_control = child;
  }
  if (!icon_control) return seen_box::icon_kind::none;
  // Tests run in parallel and every box opens in the middle of the screen, so the box is moved
  // to a place of its own before its colours are read (see screen_slot).
  screen_slot slot;
  RECT r;
  GetWindowRect(icon_control, &r);
  if (slot.held()) {
    RECT whole;
    GetWindowRect(box, &whole);
    POINT icon_at = slot.icon_position();
    SetWindowPos(box, HWND_TOP, icon_at.x - (r.left - whole.left), icon_at.y - (r.top - whole.top), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The box paints when its process gets to it, which under load may take a while: its colours
  // are read again until the icon shows, for a few seconds.
  seen_box::icon_kind kind = seen_box::icon_kind::none;
  for (int waited = 0; waited <= 6000 && kind == seen_box::icon_kind::none; waited += 150) {
    Sleep(150);
    kind = icon_colours(icon_control);
  }
  return kind;
}

seen_box read_box(HWND box) {
  seen_box seen;
  seen.title = window_text(box);
  seen.text = window_text(GetDlgItem(box, 0xFFFF));
  seen.icon = icon_of(box);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"Button") != 0 || !IsWindowVisible(child)) continue;
    std::wstring caption = window_text(child);
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    seen.buttons.push_back(caption);
  }
  return seen;
}

}  // namespace

std::vector<seen_box> answer_boxes(DWORD pid, int answer, std::vector<HWND>& answered) {
  std::vector<seen_box> seen_now;
  box_search search{pid, {}};
  EnumWindows(collect_boxes, reinterpret_cast<LPARAM>(&search));
  for (HWND box : search.found) {
    if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
    seen_box seen = read_box(box);
    if (seen.title != L"Vortaline") continue;
    // A box is read once its text is in place; the answer goes to the dialog as a button click.
    if (seen.text.empty()) continue;
    answered.push_back(box);
    seen_now.push_back(seen);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
  }
  return seen_now;
}

seen_box read_message_box(HWND box) { return read_box(box); }

}  // namespace vortaline::testing
