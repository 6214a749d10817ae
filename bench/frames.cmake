# bench_frames: vortaline-midia --miniaturas and --quadros against the ffmpeg program making the
# same pictures, whole processes, wall time; and the decoding alone on both sides, ours through
# the converter's source reader.
add_executable(bench_frames ${CMAKE_CURRENT_LIST_DIR}/frames_bench.cpp)
target_link_libraries(bench_frames PRIVATE vortaline_media_platform)
target_compile_definitions(bench_frames PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_frames vortaline-midia)
