# bench_player: (1) many players at 25 frames a second presenting into
# headless windows, processor time per player; (2) the YV12 to RGB32
# converting stretch 704x576 -> 1280x1024 next to libswscale in the same run.
if(TARGET qelplayer_engine)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QEL_SWSCALE QUIET IMPORTED_TARGET libswscale libavutil)
  endif()
  set(QEL_BENCH_PLAYER_MEDIA ${CMAKE_CURRENT_BINARY_DIR}/player_media)
  add_custom_command(
    OUTPUT ${QEL_BENCH_PLAYER_MEDIA}/stamp
    COMMAND ${CMAKE_SOURCE_DIR}/player/tests/make_media.sh ${QEL_BENCH_PLAYER_MEDIA}
    DEPENDS ${CMAKE_SOURCE_DIR}/player/tests/make_media.sh
    COMMENT "Making the player benchmark media with ffmpeg"
    VERBATIM)
  add_custom_target(bench_player_media DEPENDS ${QEL_BENCH_PLAYER_MEDIA}/stamp)
  add_executable(bench_player ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp)
  target_link_libraries(bench_player PRIVATE qelplayer_engine benchmark::benchmark)
  target_include_directories(bench_player PRIVATE ${CMAKE_SOURCE_DIR}/player/tests)
  target_compile_definitions(bench_player PRIVATE PLAYER_MEDIA_DIR="${QEL_BENCH_PLAYER_MEDIA}")
  add_dependencies(bench_player bench_player_media)
  if(QEL_SWSCALE_FOUND)
    target_link_libraries(bench_player PRIVATE PkgConfig::QEL_SWSCALE)
    target_compile_definitions(bench_player PRIVATE QEL_BENCH_SWSCALE=1)
  endif()
endif()
