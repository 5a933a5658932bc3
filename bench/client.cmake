# bench_client: transactions per second of one small command through QELClient
# against the in-process device simulator, on one session and on 16 sessions in
# parallel, beside a raw TCP request/reply of the same sizes over loopback.
# Run with QEL_ASSIST_KEY set (the cipher key of the simulator and the client).
if(TARGET QELClient AND TARGET qeldevicesim)
  add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
  target_link_libraries(bench_client PRIVATE QELClient QELClientProto QELAssist qeldevicesim QELPlatform
                                             benchmark::benchmark Threads::Threads)
endif()
