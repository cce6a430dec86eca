# Tests of the settings table and the command protocol.
cv_add_test(CCDCameraProtocol_test SOURCES CCDCameraProtocol_test.cpp LIBS camera_core)
cv_add_test(ImageCtlManager_test SOURCES ImageCtlManager_test.cpp LIBS camera_core cvsimulator
            LABELS threads)
# End to end through the USB transport against the simulated bus.
cv_add_test(CameraExchange_test SOURCES CameraExchange_test.cpp LIBS camera_core cvusb_simulated_transport
            LABELS threads)
