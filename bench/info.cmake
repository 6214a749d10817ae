# bench_info: "--info" of the converter against ffprobe on the same file, whole processes.
add_executable(bench_info ${CMAKE_CURRENT_LIST_DIR}/info_bench.cpp)
target_compile_definitions(bench_info PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_info vortaline-midia)
