# Frame conversion of the camera engine beside OpenCV's nearest operations on the same frame.
if(TARGET camera_core AND OpenCV_FOUND)
  add_executable(frame_conversion_bench ${CMAKE_CURRENT_LIST_DIR}/frame_conversion_bench.cpp)
  cv_target_defaults(frame_conversion_bench)
  target_include_directories(frame_conversion_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(frame_conversion_bench PRIVATE camera_core opencv_core opencv_imgproc
                                                       benchmark::benchmark
                                                       benchmark::benchmark_main)
endif()
