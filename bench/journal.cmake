# bench_journal: what the launch gate's check of a journal costs, on the largest journal.
add_executable(bench_journal ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
target_link_libraries(bench_journal PRIVATE vortaline_updater vortaline_common)
