# Spectrum pipeline of the spectrometer engine: 32 slices of a full-width averaged frame.
if(TARGET spectrometer_core)
  add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
  cv_target_defaults(pipeline_bench)
  target_link_libraries(pipeline_bench PRIVATE spectrometer_core benchmark::benchmark
                                               benchmark::benchmark_main)
endif()
