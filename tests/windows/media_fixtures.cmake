# Media files for the converter's end-to-end tests (the Windows suite and the Linux media suite),
# made with the build machine's ffmpeg before the tests run. Output: bin/midia-amostras/.
set(media_fixture_dir ${CMAKE_BINARY_DIR}/bin/midia-amostras)
add_custom_command(
  OUTPUT ${media_fixture_dir}/vazio.mp4
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/media_fixtures.sh ${media_fixture_dir}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/media_fixtures.sh
  COMMENT "Making the media of the converter's end-to-end tests"
  VERBATIM)
add_custom_target(media_fixtures DEPENDS ${media_fixture_dir}/vazio.mp4)
