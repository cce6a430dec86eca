# What `cmake --install <build> --prefix P` lays out, as a Linux SDK is installed:
#   P/lib                   every shared library of the system; the factory panel plugin lies
#                           beside the camera library, which loads it from its own folder
#   P/lib/pkgconfig         a pkg-config file for each library a host links
#   P/include/corvane       the public headers
#   P/bin                   the operator program and its data-folder seeding tool
#   P/share/corvane/scenes  the scene files of the simulated bus
#   P/lib/udev/rules.d      the udev rule that lets users open the cameras
# Installed files find each other by run paths relative to their own folder, and the
# pkg-config files by their own place, so the tree works wherever it is installed or moved.
# Only what a host or a user runs is installed: no test program, no static library.
include(GNUInstallDirs)

set(CV_INSTALL_UDEVRULESDIR lib/udev/rules.d
    CACHE PATH "udev rules folder, relative to the install prefix")

set(CV_INSTALLED_LIBRARIES cvplatform cvsimulator ZapCameraUsbLib LineCamUsbLib
                           ZAP_USBCCDCamera_SDK ZAP_USBCCDCamera_Panel CV_VELDA_SDK
                           LE_Colorimetry LE_TxtImporter)
set(CV_INSTALLED_PROGRAMS Corvane_NOX_App nox_seed_data_folder)

# Modules left out of the build (CV_MODULES) install nothing.
function(cv_built_targets out)
  set(built "")
  foreach(target ${ARGN})
    if(TARGET ${target})
      list(APPEND built ${target})
    endif()
  endforeach()
  set(${out} ${built} PARENT_SCOPE)
endfunction()
cv_built_targets(libraries ${CV_INSTALLED_LIBRARIES})
cv_built_targets(programs ${CV_INSTALLED_PROGRAMS})

# A library's RUNPATH is not followed for the libraries it loads in turn, so each carries its
# own: they all lie in one folder.
if(libraries)
  set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
if(programs)
  set_target_properties(${programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane FILES_MATCHING PATTERN "*.h")
if(TARGET cvsimulator)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/simulator/scenes/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane/scenes FILES_MATCHING PATTERN "*.ini")
endif()
if(TARGET ZapCameraUsbLib)
  install(FILES ${PROJECT_SOURCE_DIR}/CvUsbLib/99-corvane-camera.rules
          DESTINATION ${CV_INSTALL_UDEVRULESDIR})
endif()

# pkg-config files find the prefix from their own folder (${pcfiledir}), unless the folders
# were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(CV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CV_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(CV_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}/corvane")
else()
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(CV_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(CV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(CV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/corvane")
endif()

# cv_install_pkg_config(<name> <library target> <description> [REQUIRES <name>...])
function(cv_install_pkg_config name target description)
  cmake_parse_arguments(ARG "" "" "REQUIRES" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  set(CV_PC_NAME ${name})
  set(CV_PC_DESCRIPTION "${description}")
  get_target_property(CV_PC_LIBRARY ${target} OUTPUT_NAME)
  if(NOT CV_PC_LIBRARY)
    set(CV_PC_LIBRARY ${target})
  endif()
  list(JOIN ARG_REQUIRES ", " CV_PC_REQUIRES)
  set(pc ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in ${pc} @ONLY)
  install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

cv_install_pkg_config(corvane-platform cvplatform
  "Message loop that carries the libraries' callbacks (CvMessageLoop.h)")
cv_install_pkg_config(corvane-usb ZapCameraUsbLib
  "USB transport of the cameras (ZapCameraUsbLib.h)")
cv_install_pkg_config(corvane-camera ZAP_USBCCDCamera_SDK
  "Camera engine of the USB CCD cameras (ZAP_USBCCDCamera_SDK.h)" REQUIRES corvane-platform)
cv_install_pkg_config(corvane-spectrometer CV_VELDA_SDK
  "Spectrometer engine of the imaging spectrometers (CV_VELDA_SDK.h)" REQUIRES corvane-camera)
cv_install_pkg_config(corvane-colorimetry LE_Colorimetry
  "CIE chromaticity, correlated colour temperature and colour rendering (LE_Colorimetry.h)")
cv_install_pkg_config(corvane-txtimporter LE_TxtImporter
  "Two-column text tables chosen in a file dialog (LE_TxtImporter.h)")
