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

add_library(QELPlayer SHARED
  ${QEL_PLAYER_DIR}/src/player_core.cpp
  ${QEL_PLAYER_DIR}/src/pcm_wave_out.cpp
  ${QEL_PLAYER_DIR}/src/video_render.cpp
  ${QEL_PLAYER_DIR}/src/base_player.cpp
  ${QEL_PLAYER_DIR}/src/port_table.cpp
  ${QEL_PLAYER_DIR}/src/exports.cpp
)
target_include_directories(QELPlayer
  PUBLIC ${QEL_PLAYER_DIR}/include
  PRIVATE ${QEL_PLAYER_DIR}/src)
target_link_libraries(QELPlayer PUBLIC QELPlatform PRIVATE qelplayer_format Threads::Threads)
set_target_properties(QELPlayer PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
qel_kit_library(QELPlayer HEADERS ${QEL_PLAYER_DIR}/include/QELPlayer.h
  DESCRIPTION "QEL kit player: MPEG-4 video and Layer II audio of recorder streams and files")

# The video DSP kernels and the MPEG-4 decoder are linked in once the player
# engine decodes; the player does not call them yet.

if(QEL_BUILD_TESTS)
  qel_add_test(qelplayer_format_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/frame_record_test.cpp ${QEL_PLAYER_DIR}/tests/frame_queue_test.cpp
    LIBS qelplayer_format)
  qel_add_test(qelplayer_export_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/exports_test.cpp
    LIBS QELPlayer)
  # The tests build records with the layouts of frame_record.h.
  target_include_directories(qelplayer_export_tests PRIVATE ${QEL_PLAYER_DIR}/src)
endif()
