# bench_playback: MB/s of a remote download from the in-process device
# simulator into the data callback and into a file, beside a raw loopback TCP
# transfer of the same size in the same run. Run a Release build with
# QEL_ASSIST_KEY set.
if(TARGET QELClient AND TARGET qeldevicesim)
  add_executable(bench_playback ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)
  target_link_libraries(bench_playback PRIVATE QELClient qeldevicesim QELPlatform
                                               benchmark::benchmark Threads::Threads)
endif()
