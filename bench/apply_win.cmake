# bench_apply (Windows, run under Wine by scripts/bench through bench/apply_bench.sh): the
# applier's copy-and-hash pass over staged files, against its floor (bench_apply_floor: the same
# work per file in the simplest loop, on the same Wine) and sha256sum over the same files.
add_executable(bench_apply ${CMAKE_CURRENT_LIST_DIR}/apply_bench_win.cpp)
target_link_libraries(bench_apply PRIVATE vortaline_updater vortaline_common)
add_executable(bench_apply_floor ${CMAKE_CURRENT_LIST_DIR}/apply_floor_win.cpp)
target_link_libraries(bench_apply_floor PRIVATE vortaline_common)
