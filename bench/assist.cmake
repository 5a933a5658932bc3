# bench_assist: RC5 through the export and MD5 side by side with OpenSSL's MD5.
find_package(OpenSSL COMPONENTS Crypto)
if(TARGET QELAssist AND OpenSSL_FOUND)
  add_executable(bench_assist
    ${CMAKE_CURRENT_LIST_DIR}/assist_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assist_openssl_md5.cpp)
  target_link_libraries(bench_assist PRIVATE QELAssist OpenSSL::Crypto benchmark::benchmark)
endif()
