# bench_probe: the wall time of a whole "--sondar" run (its test encodes included).
add_executable(bench_probe ${CMAKE_CURRENT_LIST_DIR}/probe_bench.cpp)
target_compile_definitions(bench_probe PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_probe vortaline-midia)
