# bench_dsp: nanoseconds per call of every kernel slot in every processor mode,
# with the plain member's time measured in the same run for the speed-up.
if(TARGET QELDsp)
  add_executable(bench_dsp ${CMAKE_CURRENT_LIST_DIR}/dsp_bench.cpp)
  target_link_libraries(bench_dsp PRIVATE QELDsp benchmark::benchmark)
endif()
