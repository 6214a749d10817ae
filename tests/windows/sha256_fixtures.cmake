# Random files around the block and read boundaries with their digests by the build machine's
# sha256sum, for tests/windows/sha256_test.cpp. Output: bin/sha256/ (the files and SHA256SUMS).
set(sha256_fixture_dir ${CMAKE_BINARY_DIR}/bin/sha256)
set(sha256_fixture_sizes 0 1 55 56 63 64 65 119 120 128 191 192 65535 65536 65537 196625 1000003)
add_custom_command(
  OUTPUT ${sha256_fixture_dir}/SHA256SUMS
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sha256_fixtures.sh ${sha256_fixture_dir} ${sha256_fixture_sizes}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sha256_fixtures.sh
  COMMENT "Random files and their sha256sum digests for the SHA-256 tests"
  VERBATIM)
add_custom_target(sha256_fixtures DEPENDS ${sha256_fixture_dir}/SHA256SUMS)
