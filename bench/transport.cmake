# The transport's frame path on both backends beside bare libusb on the same usbfs device.
if(TARGET ZapCameraUsbLib AND TARGET cvusb_umockdev)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
  add_executable(transport_bench ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp)
  cv_target_defaults(transport_bench)
  target_link_libraries(transport_bench PRIVATE ZapCameraUsbLib cvusb_umockdev PkgConfig::BENCH_LIBUSB
                                                benchmark::benchmark)
endif()
