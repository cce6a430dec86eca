# Tests of the factory control panel's model: adapters and access code, and the panel's work
# against the simulated camera firmware over the simulated bus.
cv_add_test(ethernet_address_test SOURCES ethernet_address_test.cpp LIBS camera_core)
target_include_directories(ethernet_address_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
cv_add_test(FactoryPanel_test SOURCES FactoryPanel_test.cpp
            LIBS camera_core cvusb_simulated_transport LABELS threads)
target_include_directories(FactoryPanel_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
