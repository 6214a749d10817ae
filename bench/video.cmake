# bench_video: vortaline-midia --video against the ffmpeg program making the same 720p H.264/AAC
# MP4 with the same x264 preset and bit rate, whole processes, wall time and peak resident memory.
add_executable(bench_video ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp)
target_link_libraries(bench_video PRIVATE vortaline_options)
target_compile_definitions(bench_video PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_video vortaline-midia)
