# bench_disk: MB/s of reading and downloading a recording from a recorder-disk
# image, beside a plain positioned-read loop over the same blocks and
# `dd bs=128K` over the same bytes, all in the same run.
if(TARGET QELPlayer)
  add_executable(bench_disk ${CMAKE_CURRENT_LIST_DIR}/disk_bench.cpp)
  target_link_libraries(bench_disk PRIVATE QELPlayer QELPlatform benchmark::benchmark
                                           Threads::Threads)
  target_compile_definitions(bench_disk PRIVATE
    QEL_DISK_IMAGE_TOOL="${CMAKE_SOURCE_DIR}/player/tests/make_disk_image.py" QEL_PYTHON3="python3")
endif()
