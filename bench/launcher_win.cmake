# bench_launcher (Windows, run under Wine by scripts/bench): a second Vortaline.exe handing a file to
# the running stand-in application against bench_handoff_floor (a program that imports the same
# system libraries and does nothing), and a burst of launchers started at once with no application
# running. It sets up its installations with the Windows tests' support.
set(windows_tests_dir ${PROJECT_SOURCE_DIR}/tests/windows)
add_executable(bench_launcher ${CMAKE_CURRENT_LIST_DIR}/launcher_bench_win.cpp ${windows_tests_dir}/support_files_win.cpp
               ${windows_tests_dir}/support_boxes_win.cpp ${windows_tests_dir}/support_runs_win.cpp
               ${windows_tests_dir}/support_host_win.cpp)
target_include_directories(bench_launcher PRIVATE ${windows_tests_dir})
target_link_libraries(bench_launcher PRIVATE vortaline_common user32 shell32)
add_dependencies(bench_launcher Vortaline fake_javaw bench_handoff_floor)

add_executable(bench_handoff_floor WIN32 ${CMAKE_CURRENT_LIST_DIR}/handoff_floor_win.cpp)
target_link_libraries(bench_handoff_floor PRIVATE vortaline_options advapi32 shell32 user32 ws2_32)
vortaline_resources(bench_handoff_floor vortaline.manifest "Vortaline" "bench_handoff_floor.exe")
