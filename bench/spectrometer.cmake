# Spectrum pipeline of the spectrometer engine: 32 slices of a full-width averaged frame.
if(TARGET spectrometer_core)
  add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
  cv_target_defaults(pipeline_bench)
  target_link_libraries(pipeline_bench PRIVATE spectrometer_core benchmark::benchmark
                                               benchmark::benchmark_main)
endif()

# The whole spectrometer path of one camera, frames fed as the camera engine delivers them.
if(TARGET spectrometer_engine AND TARGET fake_camera_sdk)
  add_executable(frame_path_bench ${CMAKE_CURRENT_LIST_DIR}/frame_path_bench.cpp)
  cv_target_defaults(frame_path_bench)
  target_link_libraries(frame_path_bench PRIVATE spectrometer_engine fake_camera_sdk
                                                 benchmark::benchmark benchmark::benchmark_main)
endif()
