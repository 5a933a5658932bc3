# bench_audio: Layer II frames per second of processor time, decoding and
# encoding, next to ffmpeg's mp2 decoder and mp2 / mp2fixed encoders on the same
# audio in the same run, and the encoders' SNR against the input.
if(TARGET qelplayer_audio AND QEL_FFMPEG_AUDIO_FOUND)
  add_executable(bench_audio ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
  target_include_directories(bench_audio PRIVATE ${CMAKE_SOURCE_DIR}/player/tests)
  target_link_libraries(bench_audio PRIVATE qelplayer_audio PkgConfig::QEL_FFMPEG_AUDIO benchmark::benchmark)
endif()
