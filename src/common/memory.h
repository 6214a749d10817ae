#pragma once
// Out of memory ends the process at once with exit code 1, wherever it happens
// (alloc_or_exit): one new-handler, installed first thing in main.
namespace vortaline {
void install_out_of_memory_exit();
}
