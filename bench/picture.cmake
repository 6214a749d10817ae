# bench_picture: picture conversion against libswscale on the same pictures, single-threaded.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
add_executable(bench_picture ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_link_libraries(bench_picture PRIVATE vortaline_picture PkgConfig::SWSCALE)
