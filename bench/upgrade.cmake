# bench_upgrade: throughput (MB/s) of a remote firmware upgrade of a 32 MiB
# image to the in-process device simulator, which checks the MD5 digest, beside
# a raw loopback TCP transfer of the same size measured in the same run.
# Run with QEL_ASSIST_KEY set (the cipher key of the simulator and the client).
if(TARGET QELClient AND TARGET qeldevicesim)
  add_executable(bench_upgrade ${CMAKE_CURRENT_LIST_DIR}/upgrade_bench.cpp)
  target_link_libraries(bench_upgrade PRIVATE QELClient QELAssist qeldevicesim QELPlatform
                                              benchmark::benchmark Threads::Threads)
endif()
