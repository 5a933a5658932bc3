# bench_ini: loading and saving INI files of junk sections or junk keys from
# 64 KiB to 4 MiB, and the demo's reads and rewrite of its device list on
# such a file; bytes per second stay flat when the work is linear in the size.
if(TARGET QELPlatform)
  add_executable(bench_ini ${CMAKE_CURRENT_LIST_DIR}/ini_bench.cpp)
  target_link_libraries(bench_ini PRIVATE QELPlatform benchmark::benchmark)
endif()
