# bench_decode: vortaline-midia --decodificar-audio against the ffmpeg program decoding the same
# file to the same WAV format, whole processes, wall time and peak resident memory.
add_executable(bench_decode ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp)
target_link_libraries(bench_decode PRIVATE vortaline_options)
target_compile_definitions(bench_decode PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_decode vortaline-midia)
