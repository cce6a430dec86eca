# Settings table, command protocol and the locked exchange with the USB transport.
target_sources(camera_core PRIVATE
  CCDCameraProtocol.h CCDCameraProtocol.cpp
  CameraExchange.h CameraExchange.cpp
  ImageCtlManager.h ImageCtlManager.cpp
)
target_link_libraries(camera_core PUBLIC ZapCameraUsbLib)
