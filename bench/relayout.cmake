# bench_relayout: the UI thread's processor time and the wall time of one
# relayout of a Qt window holding a grid of 16 or 64 live views (device
# simulators on loopback, pictures drawn into the views' native windows), on
# an X server of the program's own (Xvfb).
if(TARGET QELUiTesting AND TARGET QELClient AND TARGET qeldevicesim)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QEL_RELAYOUT_XCB QUIET IMPORTED_TARGET xcb)
  endif()
  if(QEL_RELAYOUT_XCB_FOUND)
    add_executable(bench_relayout ${CMAKE_CURRENT_LIST_DIR}/relayout_bench.cpp)
    target_link_libraries(bench_relayout PRIVATE QELUiTesting QELUi QELClient qeldevicesim QELPlatform
                                                 PkgConfig::QEL_RELAYOUT_XCB benchmark::benchmark Threads::Threads)
    target_include_directories(bench_relayout PRIVATE ${CMAKE_SOURCE_DIR}/ui/src)
  endif()
endif()
