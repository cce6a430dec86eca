# Colorimetry per spectrum: chromaticity, correlated colour temperature, colour rendering.
if(TARGET LE_Colorimetry)
  add_executable(colorimetry_bench ${CMAKE_CURRENT_LIST_DIR}/colorimetry_bench.cpp)
  cv_target_defaults(colorimetry_bench)
  target_link_libraries(colorimetry_bench PRIVATE LE_Colorimetry benchmark::benchmark
                                                  benchmark::benchmark_main)
endif()
