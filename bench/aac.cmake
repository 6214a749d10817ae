# bench_aac: vortaline-midia --aac against the ffmpeg program encoding the same WAV to AAC at the
# same bit rate, whole processes: wall time, peak resident memory and peak private memory.
add_executable(bench_aac ${CMAKE_CURRENT_LIST_DIR}/aac_bench.cpp)
target_link_libraries(bench_aac PRIVATE vortaline_options)
target_compile_definitions(bench_aac PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_aac vortaline-midia)
