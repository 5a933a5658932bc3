# bench_live: frame records per second and MB/s into a live view's data callback
# for one stream fetched over TCP and one pushed over RTP by the in-process
# device simulator, beside raw loopback TCP and UDP transfers of the same bytes;
# and the processor time of 64 paced views (the devices in a child process).
# Run a Release build with QEL_ASSIST_KEY set.
if(TARGET QELClient AND TARGET qeldevicesim AND TARGET QELRtpPacketiser)
  add_executable(bench_live ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
  target_link_libraries(bench_live PRIVATE QELClient qeldevicesim QELRtpPacketiser QELPlatform
                                           benchmark::benchmark Threads::Threads)
endif()
