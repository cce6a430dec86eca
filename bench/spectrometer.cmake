# Spectrum pipeline of the spectrometer engine: 32 slices of a full-width averaged frame, beside
# the pipeline's formulas one pixel at a time and the same chain of OpenCV's array operations.
if(TARGET spectrometer_core)
  add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
  cv_target_defaults(pipeline_bench)
  target_include_directories(pipeline_bench PRIVATE ${PROJECT_SOURCE_DIR}/spectrometer_sdk/tests)
  target_link_libraries(pipeline_bench PRIVATE spectrometer_core benchmark::benchmark
                                               benchmark::benchmark_main)
  if(OpenCV_FOUND)
    target_compile_definitions(pipeline_bench PRIVATE CV_BENCH_OPENCV)
    target_include_directories(pipeline_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(pipeline_bench PRIVATE opencv_core)
  endif()
endif()

# The whole spectrometer path of one camera, frames fed as the camera engine delivers them.
if(TARGET spectrometer_engine AND TARGET fake_camera_sdk)
  add_executable(frame_path_bench ${CMAKE_CURRENT_LIST_DIR}/frame_path_bench.cpp)
  cv_target_defaults(frame_path_bench)
  target_link_libraries(frame_path_bench PRIVATE spectrometer_engine fake_camera_sdk
                                                 benchmark::benchmark benchmark::benchmark_main)
endif()
