# qel-m4vdec: decodes an MPEG-4 elementary stream through the decoder interface
# and reports frames per second (bench/decoder_compare.sh runs it next to
# ffmpeg on the same files).
if(TARGET QELDecoder)
  add_executable(qel-m4vdec ${CMAKE_CURRENT_LIST_DIR}/qel_m4vdec.cpp)
  target_link_libraries(qel-m4vdec PRIVATE QELDecoder)
endif()
