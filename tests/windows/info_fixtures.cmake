# Media files for the Windows tests of "--info" and "--duracao", made with the build machine's
# ffmpeg before the tests run. Output: bin/midia-info/.
set(info_fixture_dir ${CMAKE_BINARY_DIR}/bin/midia-info)
add_custom_command(
  OUTPUT ${info_fixture_dir}/vazio.mp4
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/info_fixtures.sh ${info_fixture_dir}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/info_fixtures.sh
  COMMENT "Making the media of the --info tests"
  VERBATIM)
add_custom_target(info_fixtures DEPENDS ${info_fixture_dir}/vazio.mp4)
