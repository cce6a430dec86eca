# Tests of the settings table and the command protocol.
cv_add_test(CCDCameraProtocol_test SOURCES CCDCameraProtocol_test.cpp LIBS camera_core)
cv_add_test(ImageCtlManager_test SOURCES ImageCtlManager_test.cpp LIBS camera_core
            LABELS threads)
