# bench_qt_present: the cost of showing live pictures in Qt windows on an X
# server of the program's own (Xvfb): drawn by the presenting threads into
# native windows, next to the UI thread's repaint, in the same run.
if(TARGET QELUiTesting)
  add_executable(bench_qt_present ${CMAKE_CURRENT_LIST_DIR}/qt_present_bench.cpp)
  target_link_libraries(bench_qt_present PRIVATE QELUiTesting QELUi QELPlatform benchmark::benchmark)
  target_include_directories(bench_qt_present PRIVATE ${CMAKE_SOURCE_DIR}/ui/src)
endif()
