# Media files for the converter's tests under Wine, made with ffmpeg on the build machine before
# the tests run. Output: bin/midia/.
set(media_fixture_dir ${CMAKE_BINARY_DIR}/bin/midia)
add_custom_command(
  OUTPUT ${media_fixture_dir}/video.mp4
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/media_fixtures.sh ${media_fixture_dir}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/media_fixtures.sh
  COMMENT "Making the media files of the converter's Windows tests"
  VERBATIM)
add_custom_target(media_fixtures DEPENDS ${media_fixture_dir}/video.mp4)
