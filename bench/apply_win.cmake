# bench_apply (Windows, run under Wine by scripts/bench through bench/apply_bench.sh): the
# applier's copy-and-hash pass over staged files, against sha256sum over the same files.
add_executable(bench_apply ${CMAKE_CURRENT_LIST_DIR}/apply_bench_win.cpp)
target_link_libraries(bench_apply PRIVATE vortaline_updater vortaline_common)
