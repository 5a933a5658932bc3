# bench_demux: the program-stream demultiplexer on a file (bench/demux_compare.sh
# runs it next to ffmpeg's stream copy of the same 256 MB program stream).
if(TARGET qelplayer_files)
  add_executable(bench_demux ${CMAKE_CURRENT_LIST_DIR}/demux_bench.cpp)
  target_link_libraries(bench_demux PRIVATE qelplayer_files qeldevicesim)
  target_include_directories(bench_demux PRIVATE ${CMAKE_SOURCE_DIR}/devicesim/src)
endif()
