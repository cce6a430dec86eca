# The operator program's camera image window: a full frame of the largest sensor from the
# engine's bytes to the screen, beside OpenCV's conversion of the same bytes.
if(TARGET nox_forms AND TARGET nox_fake_spectrometer_sdk AND OpenCV_FOUND)
  add_executable(camera_image_bench ${CMAKE_CURRENT_LIST_DIR}/camera_image_bench.cpp)
  cv_target_defaults(camera_image_bench)
  target_include_directories(camera_image_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(camera_image_bench PRIVATE nox_forms nox_fake_spectrometer_sdk opencv_core
                                                   benchmark::benchmark)
endif()
