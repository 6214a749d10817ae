// bench_handoff_floor.exe: the floor of a launcher's start and end on this system. A GUI program
// with the launcher's manifest that imports the same system libraries as Vortaline.exe and does
// nothing, so its run from process start to exit is what the system costs any such program.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

namespace {

// One function of each library Vortaline.exe imports, so the loader maps them all at start.
void* const volatile imported[] = {
    reinterpret_cast<void*>(&RegCloseKey),         // advapi32
    reinterpret_cast<void*>(&CommandLineToArgvW),  // shell32
    reinterpret_cast<void*>(&MessageBoxW),         // user32
    reinterpret_cast<void*>(&WSAStartup),          // ws2_32
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return imported[0] != nullptr ? 0 : 1; }
