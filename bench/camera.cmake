# Frame conversion of the camera engine beside OpenCV's nearest operations on the same frame.
if(TARGET camera_core AND OpenCV_FOUND)
  add_executable(frame_conversion_bench ${CMAKE_CURRENT_LIST_DIR}/frame_conversion_bench.cpp)
  cv_target_defaults(frame_conversion_bench)
  target_include_directories(frame_conversion_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(frame_conversion_bench PRIVATE camera_core opencv_core opencv_imgproc
                                                       benchmark::benchmark
                                                       benchmark::benchmark_main)
endif()

# The whole engine on the simulated bus: frame rate and callback latency.
if(TARGET ZAP_USBCCDCamera_SDK AND TARGET cvsimulator)
  add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
  cv_target_defaults(engine_bench)
  target_include_directories(engine_bench PRIVATE ${PROJECT_SOURCE_DIR}/camera_sdk/tests)
  target_link_libraries(engine_bench PRIVATE ZAP_USBCCDCamera_SDK camera_core cvsimulator cvplatform
                                             benchmark::benchmark benchmark::benchmark_main)
endif()

# The engine with free-running cameras and the minimum frame delay on and off: frames per second
# by exposure, and what a host slower than its cameras gets. Built with the engine's own units
# rather than the library, so that it reads the engine's drop counters.
if(TARGET ZAP_USBCCDCamera_SDK AND TARGET cvsimulator)
  add_executable(engine_frame_delay_bench ${CMAKE_CURRENT_LIST_DIR}/engine_frame_delay_bench.cpp)
  cv_target_defaults(engine_frame_delay_bench)
  target_link_libraries(engine_frame_delay_bench PRIVATE camera_engine_test_support cvplatform
                                                         benchmark::benchmark
                                                         benchmark::benchmark_main)
endif()

# The engine over the libusb backend, its camera answered through umockdev's usbfs.
if(TARGET ZAP_USBCCDCamera_SDK AND TARGET cvusb_umockdev)
  add_executable(engine_libusb_bench ${CMAKE_CURRENT_LIST_DIR}/engine_libusb_bench.cpp)
  cv_target_defaults(engine_libusb_bench)
  target_include_directories(engine_libusb_bench PRIVATE ${PROJECT_SOURCE_DIR}/camera_sdk/tests)
  target_link_libraries(engine_libusb_bench PRIVATE ZAP_USBCCDCamera_SDK camera_core cvusb_umockdev cvplatform
                                                    benchmark::benchmark)
endif()
