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
  ${QEL_PLAYER_DIR}/src/port_table.cpp
)
target_include_directories(qelplayer_engine PUBLIC ${QEL_PLAYER_DIR}/src ${QEL_PLAYER_DIR}/include)
target_link_libraries(qelplayer_engine PUBLIC qelplayer_format QELDecoder QELPlatform Threads::Threads)
set_target_properties(qelplayer_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
set_target_properties(qelplayer_format PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(QELPlayer SHARED
  ${QEL_PLAYER_DIR}/src/exports.cpp
)
target_include_directories(QELPlayer
  PUBLIC ${QEL_PLAYER_DIR}/include
  PRIVATE ${QEL_PLAYER_DIR}/src)
target_link_libraries(QELPlayer PUBLIC QELPlatform PRIVATE qelplayer_engine qelplayer_format Threads::Threads)
set_target_properties(QELPlayer PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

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

# The Layer II audio codec, the sound output and the audio-handle exports.
include(${QEL_PLAYER_DIR}/audio.cmake)
