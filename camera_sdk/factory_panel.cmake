# The factory control panel's model, inside the camera library.
target_sources(camera_core PRIVATE
  ethernet_address.h ethernet_address.cpp
  PanelSettings.h PanelSettings.cpp
  FactoryPanelModel.h
  FactoryPanel.h FactoryPanel.cpp
)
