# The Layer II codec is a static library of its own (the player, its tests and
# the benchmarks link it); the audio-handle exports join QELPlayer.
add_library(qelplayer_audio STATIC
  ${QEL_PLAYER_DIR}/src/layer2_tables.cpp
  ${QEL_PLAYER_DIR}/src/layer2_decoder.cpp
  ${QEL_PLAYER_DIR}/src/layer2_encoder.cpp
)
target_include_directories(qelplayer_audio PUBLIC ${QEL_PLAYER_DIR}/src)
set_target_properties(qelplayer_audio PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

target_sources(QELPlayer PRIVATE ${QEL_PLAYER_DIR}/src/exports_audio.cpp)
target_link_libraries(QELPlayer PRIVATE qelplayer_audio)

# ffmpeg's own Layer II codecs are the reference of the codec tests and benchmarks.
pkg_check_modules(QEL_AVCODEC IMPORTED_TARGET libavcodec libavutil)

if(QEL_BUILD_TESTS AND QEL_AVCODEC_FOUND)
  qel_add_test(qelplayer_audio_tests
    SOURCES ${QEL_PLAYER_DIR}/tests/layer2_test.cpp
    LIBS qelplayer_audio QELPlayer PkgConfig::QEL_AVCODEC)
endif()
