# bench_views: live views and the decoder next to libavcodec + libswscale in
# the same process and run (views_bench.cpp), on streams made by
# make_views_media.sh.
if(TARGET qelplayer_engine)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QEL_VIEWS_FFMPEG QUIET IMPORTED_TARGET libavcodec libswscale libavutil)
  endif()
  if(QEL_VIEWS_FFMPEG_FOUND)
    set(QEL_BENCH_VIEWS_MEDIA ${CMAKE_CURRENT_BINARY_DIR}/views_media)
    add_custom_command(
      OUTPUT ${QEL_BENCH_VIEWS_MEDIA}/stamp
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_views_media.sh ${QEL_BENCH_VIEWS_MEDIA}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_views_media.sh
      COMMENT "Making the live-view benchmark media with ffmpeg"
      VERBATIM)
    add_custom_target(bench_views_media DEPENDS ${QEL_BENCH_VIEWS_MEDIA}/stamp)
    add_executable(bench_views ${CMAKE_CURRENT_LIST_DIR}/views_bench.cpp)
    target_link_libraries(bench_views PRIVATE qelplayer_engine benchmark::benchmark PkgConfig::QEL_VIEWS_FFMPEG)
    target_include_directories(bench_views PRIVATE ${CMAKE_SOURCE_DIR}/player/tests)
    target_compile_definitions(bench_views PRIVATE VIEWS_MEDIA_DIR="${QEL_BENCH_VIEWS_MEDIA}"
                                                   PLAYER_MEDIA_DIR="${QEL_BENCH_VIEWS_MEDIA}")
    add_dependencies(bench_views bench_views_media)
  endif()
endif()
