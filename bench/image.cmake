# bench_image: "--imagem" of the Linux converter as a whole process against the tools people use
# today (libvips' thumbnail; libheif's heif-convert followed by a reduction), same run.
add_executable(bench_image ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
target_link_libraries(bench_image PRIVATE image_fixtures)
target_compile_definitions(bench_image PRIVATE VORTALINE_MIDIA="$<TARGET_FILE:vortaline-midia>")
add_dependencies(bench_image vortaline-midia)
