# bench_search: the playback page's local file search (ScanFolder) over a
# folder of 200,000 entries and a chain of 1,500 nested folders: time, the
# most heap the scan holds at once, and the entries taken after a stop.
if(TARGET QELDemoCore)
  add_executable(bench_search ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
  target_link_libraries(bench_search PRIVATE QELDemoCore benchmark::benchmark Threads::Threads)
endif()
