# The Layer II codec is a static library of its own (the player, its tests and
# the benchmarks link it); the audio-handle exports join QELPlayer.
add_library(qelplayer_audio STATIC
  ${QEL_PLAYER_DIR}/src/layer2_tables.cpp
  ${QEL_PLAYER_DIR}/src/layer2_decoder.cpp
  ${QEL_PLAYER_DIR}/src/layer2_encoder.cpp
  ${QEL_PLAYER_DIR}/src/pcm_ring.cpp
)
target_include_directories(qelplayer_audio PUBLIC ${QEL_PLAYER_DIR}/src)
set_target_properties(qelplayer_audio PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

target_sources(QELPlayer PRIVATE ${QEL_PLAYER_DIR}/src/exports_audio.cpp)
target_link_libraries(QELPlayer PRIVATE qelplayer_audio)

# ffmpeg's own Layer II codecs are the reference of the codec tests and benchmarks.
pkg_check_modules(QEL_FFMPEG_AUDIO IMPORTED_TARGET GLOBAL libavcodec libavutil)

if(QEL_BUILD_TESTS)
  qel_add_test(qelplayer_sound_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/sound_output_test.cpp
    LIBS QELPlayer qelplayer_format)
  # The tests reach the sound output's class directly.
  target_include_directories(qelplayer_sound_tests PRIVATE ${QEL_PLAYER_DIR}/src)
  target_sources(qelplayer_sound_tests PRIVATE ${QEL_PLAYER_DIR}/src/pcm_wave_out.cpp)
  target_link_libraries(qelplayer_sound_tests PRIVATE qelplayer_audio)
endif()
if(QEL_BUILD_TESTS AND QEL_FFMPEG_AUDIO_FOUND)
  qel_add_test(qelplayer_audio_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/layer2_test.cpp
    LIBS qelplayer_audio QELPlayer PkgConfig::QEL_FFMPEG_AUDIO)
endif()
# The transforms multiply 64-bit integers: SSE2 has no such multiply, and the
# emulated vector form the auto-vectoriser picks is slower than scalar code
# (the synthesis window uses 16-bit multiply-adds by hand).
set_source_files_properties(${QEL_PLAYER_DIR}/src/layer2_decoder.cpp ${QEL_PLAYER_DIR}/src/layer2_encoder.cpp
  PROPERTIES COMPILE_OPTIONS -fno-tree-vectorize)
