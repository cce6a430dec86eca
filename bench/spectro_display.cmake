# A live display of the operator program: spectrum display forms refreshed from eight slices,
# beside bare charts drawing the same data.
if(TARGET nox_forms AND TARGET nox_fake_spectrometer_sdk)
  add_executable(spectro_display_bench ${CMAKE_CURRENT_LIST_DIR}/spectro_display_bench.cpp)
  cv_target_defaults(spectro_display_bench)
  target_link_libraries(spectro_display_bench PRIVATE nox_forms nox_fake_spectrometer_sdk
                                                      benchmark::benchmark)
endif()
