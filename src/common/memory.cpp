/*
 * Turns a failed operator new into immediate process exit, running no destructors or atexit
 * handlers.
 */
#include "common/memory.h"

#include <cstdlib>
#include <new>

namespace vortaline {
namespace {
[[noreturn]] void exit_out_of_memory() { std::_Exit(1); }
}  // namespace

void install_out_of_memory_exit() { std::set_new_handler(exit_out_of_memory); }

}  // namespace vortaline
