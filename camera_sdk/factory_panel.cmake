# The factory control panel: its model and the loader of its Qt form, inside the camera
# library; the form itself is a plugin (panel/) so the library never links Qt.
target_sources(camera_core PRIVATE
  ethernet_address.h ethernet_address.cpp
  PanelSettings.h PanelSettings.cpp
  FactoryPanelModel.h
  FactoryPanel.h FactoryPanel.cpp
  FactoryPanelLoader.h FactoryPanelLoader.cpp
)
target_link_libraries(camera_core PUBLIC ${CMAKE_DL_LIBS})

add_subdirectory(panel)
