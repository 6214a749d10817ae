# bench_sha256: the project's SHA-256 on each available path against OpenSSL's, 64 MiB in memory.
find_package(OpenSSL REQUIRED)
add_executable(bench_sha256 ${CMAKE_CURRENT_LIST_DIR}/sha256_bench.cpp)
target_link_libraries(bench_sha256 PRIVATE vortaline_common OpenSSL::Crypto)
