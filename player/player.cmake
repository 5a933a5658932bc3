# QELPlayer: the player library (shared). Its exports are extern "C" with
# default visibility; everything else is hidden.
#
# The record formats and the frame queue form a small static library of their
# own, so that the tests can check them directly.
set(QEL_PLAYER_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(qelplayer_format STATIC
  ${QEL_PLAYER_DIR}/src/frame_record.cpp
  ${QEL_PLAYER_DIR}/src/frame_queue.cpp
)
target_include_directories(qelplayer_format PUBLIC ${QEL_PLAYER_DIR}/src ${QEL_PLAYER_DIR}/include)
target_link_libraries(qelplayer_format PUBLIC QELPlatform Threads::Threads)
set_target_properties(qelplayer_format PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The recorder-disk reader: file system, search, reading and download.
add_library(qelplayer_disk STATIC
  ${QEL_PLAYER_DIR}/src/disk_file_system.cpp
  ${QEL_PLAYER_DIR}/src/disk_search.cpp
  ${QEL_PLAYER_DIR}/src/disk_file.cpp
)
target_include_directories(qelplayer_disk PUBLIC ${QEL_PLAYER_DIR}/src ${QEL_PLAYER_DIR}/include)
target_link_libraries(qelplayer_disk PUBLIC qelplayer_format QELPlatform Threads::Threads)
set_target_properties(qelplayer_disk PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Program streams and record files: the demultiplexer and file reading, a
# static library of their own for their tests and the benchmark.
add_library(qelplayer_files STATIC
  ${QEL_PLAYER_DIR}/src/ps_demux.cpp
  ${QEL_PLAYER_DIR}/src/file_reader.cpp
)
target_link_libraries(qelplayer_files PUBLIC qelplayer_format)
set_target_properties(qelplayer_files PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The engine (players, renderer, overlay, sound output) is a static library
# of its own as well, linked into the shared library whole, so that the engine
# tests can drive players directly.
add_library(qelplayer_engine STATIC
  ${QEL_PLAYER_DIR}/src/player_core.cpp
  ${QEL_PLAYER_DIR}/src/pcm_wave_out.cpp
  ${QEL_PLAYER_DIR}/src/yv12_stretch.cpp
  ${QEL_PLAYER_DIR}/src/analysis_overlay.cpp
  ${QEL_PLAYER_DIR}/src/bmp_writer.cpp
  ${QEL_PLAYER_DIR}/src/video_render.cpp
  ${QEL_PLAYER_DIR}/src/base_player.cpp
  ${QEL_PLAYER_DIR}/src/file_player.cpp
  ${QEL_PLAYER_DIR}/src/port_table.cpp
)
target_include_directories(qelplayer_engine PUBLIC ${QEL_PLAYER_DIR}/src ${QEL_PLAYER_DIR}/include)
target_link_libraries(qelplayer_engine PUBLIC qelplayer_files qelplayer_format QELDecoder QELPlatform Threads::Threads)
set_target_properties(qelplayer_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
set_target_properties(qelplayer_format PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(QELPlayer SHARED
  ${QEL_PLAYER_DIR}/src/exports.cpp
  ${QEL_PLAYER_DIR}/src/exports_disk.cpp
  ${QEL_PLAYER_DIR}/src/exports_file.cpp
)
target_include_directories(QELPlayer
  PUBLIC ${QEL_PLAYER_DIR}/include
  PRIVATE ${QEL_PLAYER_DIR}/src)
target_link_libraries(QELPlayer PUBLIC QELPlatform PRIVATE qelplayer_engine qelplayer_format qelplayer_disk Threads::Threads)
set_target_properties(QELPlayer PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
qel_kit_library(QELPlayer EXPORTS "QEL_PLAYER_*" HEADERS ${QEL_PLAYER_DIR}/include/QELPlayer.h
  DESCRIPTION "QEL kit player: MPEG-4 video and Layer II audio of recorder streams and files")

if(QEL_BUILD_TESTS)
  qel_add_test(qelplayer_format_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/frame_record_test.cpp ${QEL_PLAYER_DIR}/tests/frame_queue_test.cpp
    LIBS qelplayer_format)
  qel_add_test(qelplayer_files_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/ps_demux_test.cpp ${QEL_PLAYER_DIR}/tests/ps_ffmpeg_test.cpp
            ${QEL_PLAYER_DIR}/tests/file_reader_test.cpp
            ${QEL_PLAYER_DIR}/tests/ps_writer.cpp ${QEL_PLAYER_DIR}/tests/ps_media.cpp
    LIBS qelplayer_files qeldevicesim)
  # The ffmpeg cases cut ffmpeg's elementary streams with the simulator's media reader.
  target_include_directories(qelplayer_files_tests PRIVATE ${CMAKE_SOURCE_DIR}/devicesim/src)
  # File and program-stream players through the exports, on files written by
  # the client library's own record saver.
  qel_add_test(qelplayer_file_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/player_file_test.cpp ${QEL_PLAYER_DIR}/tests/ps_writer.cpp
            ${QEL_PLAYER_DIR}/tests/ps_media.cpp ${CMAKE_SOURCE_DIR}/client/src/real_play_save.cpp
    LIBS QELPlayer qeldevicesim)
  target_include_directories(qelplayer_file_tests PRIVATE ${QEL_PLAYER_DIR}/src
    ${CMAKE_SOURCE_DIR}/devicesim/src ${CMAKE_SOURCE_DIR}/client/src)
  qel_add_test(qelplayer_export_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/exports_test.cpp
    LIBS QELPlayer qelplayer_format)
  # The tests build records with the layouts of frame_record.h.
  target_include_directories(qelplayer_export_tests PRIVATE ${QEL_PLAYER_DIR}/src
                             ${QEL_PLAYER_DIR}/decoder/include ${QEL_PLAYER_DIR}/tests)

  # Test media made at build time with ffmpeg's MPEG-4 encoder and decoder.
  set(QEL_PLAYER_MEDIA ${CMAKE_CURRENT_BINARY_DIR}/player_media)
  add_custom_command(
    OUTPUT ${QEL_PLAYER_MEDIA}/stamp
    COMMAND ${QEL_PLAYER_DIR}/tests/make_media.sh ${QEL_PLAYER_MEDIA}
    DEPENDS ${QEL_PLAYER_DIR}/tests/make_media.sh
    COMMENT "Making the player test media with ffmpeg"
    VERBATIM)
  add_custom_target(player_media DEPENDS ${QEL_PLAYER_MEDIA}/stamp)
  qel_add_test(qelplayer_engine_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/engine_test.cpp ${QEL_PLAYER_DIR}/tests/overlay_test.cpp
            ${QEL_PLAYER_DIR}/tests/stretch_test.cpp
    LIBS qelplayer_engine)
  target_compile_definitions(qelplayer_engine_tests PRIVATE PLAYER_MEDIA_DIR="${QEL_PLAYER_MEDIA}")
  add_dependencies(qelplayer_engine_tests player_media)
  target_compile_definitions(qelplayer_export_tests PRIVATE PLAYER_MEDIA_DIR="${QEL_PLAYER_MEDIA}")
  add_dependencies(qelplayer_export_tests player_media)

  # The disk tests write their images with a Python 3 script; the interpreter
  # is named by its real path (not a version-manager shim) to start quickly.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE QEL_PYTHON3 OUTPUT_STRIP_TRAILING_WHITESPACE)
  qel_add_test(qelplayer_disk_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/disk_test.cpp
    LIBS QELPlayer qelplayer_format)
  target_include_directories(qelplayer_disk_tests PRIVATE ${QEL_PLAYER_DIR}/src)
  target_compile_definitions(qelplayer_disk_tests PRIVATE
    QEL_DISK_IMAGE_TOOL="${QEL_PLAYER_DIR}/tests/make_disk_image.py" QEL_PYTHON3="${QEL_PYTHON3}")
  # A recording downloaded off a disk image, played back through the player.
  qel_add_test(qelplayer_disk_play_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/disk_play_test.cpp ${QEL_PLAYER_DIR}/tests/ps_writer.cpp
            ${QEL_PLAYER_DIR}/tests/ps_media.cpp
    LIBS QELPlayer qeldevicesim)
  target_include_directories(qelplayer_disk_play_tests PRIVATE ${QEL_PLAYER_DIR}/src
    ${CMAKE_SOURCE_DIR}/devicesim/src)
  target_compile_definitions(qelplayer_disk_play_tests PRIVATE
    QEL_DISK_IMAGE_TOOL="${QEL_PLAYER_DIR}/tests/make_disk_image.py" QEL_PYTHON3="${QEL_PYTHON3}")
endif()

# The Layer II audio codec, the sound output and the audio-handle exports.
include(${QEL_PLAYER_DIR}/audio.cmake)
