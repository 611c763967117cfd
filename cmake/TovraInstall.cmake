# Every install rule of the project, in one place.
#
#   lib/libTovraAppKit.so.1               the library, on every desktop
#   lib/libTovraDesktop.so.1              which desktop serves, and its displays (TovraDesktop.h);
#                                         the library's desktop chooser
#   lib/libTovraVirtualDesktop.so.1       the simulated desktop's control API, for hosts' tests
#   lib/tovra/desktops/NAME.so            the desktop modules (x11.so, virtual.so, ...), loaded
#                                         by the library from its own folder when chosen
#   lib/tovra/tovra-clipboard-owner       the program that serves X11 clipboard copies
#   lib/tovra/tovra-wayland-clipboard-owner  the one that serves Wayland (data-control) copies
#   lib/tovra/tovra-gnome-clipboard-owner the program that serves GNOME clipboard copies
#   include/TovraAppKit/                  TovraAppKit.h, TovraAppKitVersion.h, TovraDesktop.h,
#                                         TovraVirtualDesktop.h
#   lib/pkgconfig/                        TovraAppKit.pc, TovraDesktop.pc, TovraVirtualDesktop.pc
#   lib/cmake/TovraAppKit/                the CMake package (targets TovraAppKit::TovraAppKit,
#                                         TovraAppKit::Desktop and TovraAppKit::VirtualDesktop)
#   bin/tovra, share/man/man1/tovra.1     the command-line host
include(CMakePackageConfigHelpers)

set(TOVRA_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tovra)
install(TARGETS TovraAppKit TovraDesktop TovraVirtualDesktop
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
get_property(tovra_modules GLOBAL PROPERTY TOVRA_DESKTOP_MODULES)
install(TARGETS ${tovra_modules} LIBRARY DESTINATION ${TOVRA_PRIVATE_LIBDIR}/desktops)
if(TARGET tovra-clipboard-owner)
    install(TARGETS tovra-clipboard-owner RUNTIME DESTINATION ${TOVRA_PRIVATE_LIBDIR})
endif()
if(TARGET tovra-wayland-clipboard-owner)
    install(TARGETS tovra-wayland-clipboard-owner RUNTIME DESTINATION ${TOVRA_PRIVATE_LIBDIR})
endif()
if(TARGET tovra-gnome-clipboard-owner)
    install(TARGETS tovra-gnome-clipboard-owner RUNTIME DESTINATION ${TOVRA_PRIVATE_LIBDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/TovraAppKit/TovraAppKit.h
              ${PROJECT_BINARY_DIR}/include/TovraAppKit/TovraAppKitVersion.h
              ${PROJECT_SOURCE_DIR}/include/TovraAppKit/TovraDesktop.h
              ${PROJECT_SOURCE_DIR}/include/TovraAppKit/TovraVirtualDesktop.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/TovraAppKit)

# The installed tovra finds the library of its own prefix, and the library its companion; where
# the loader looks anyway (a prefix of /usr), neither carries a runpath.
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set_target_properties(TovraAppKit PROPERTIES INSTALL_RPATH "")
else()
    file(RELATIVE_PATH tovra_to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(tovra PROPERTIES INSTALL_RPATH "$ORIGIN/${tovra_to_libdir}")
endif()
install(TARGETS tovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/host/tovra/tovra.1.in ${PROJECT_BINARY_DIR}/tovra.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tovra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# pkg-config files name their prefix relative to where they lie, so a staged (DESTDIR) or moved
# installation gives the right paths too.
file(RELATIVE_PATH TOVRA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVRA_PC_TO_PREFIX "${TOVRA_PC_TO_PREFIX}")
foreach(pc TovraAppKit TovraDesktop TovraVirtualDesktop)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

set(TOVRA_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovraAppKit)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TovraAppKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TovraAppKitConfig.cmake
    INSTALL_DESTINATION ${TOVRA_CMAKE_PACKAGE_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TovraAppKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TovraAppKitConfig.cmake
              ${PROJECT_BINARY_DIR}/TovraAppKitConfigVersion.cmake
        DESTINATION ${TOVRA_CMAKE_PACKAGE_DIR})
