# Every install rule of the project, in one place.
#
#   lib/libTovraAppKit.so.1               the system's library: the desktop binding's flavor
#   lib/tovra-clipboard-owner             beside it, the X11 flavor's clipboard server
#   lib/tovra/virtual/libTovraAppKit.so.1 the virtual flavor, and beside it
#   lib/tovra/virtual/libTovraVirtualDesktop.so.1   the simulated desktop, for hosts' tests
#   include/TovraAppKit/                  TovraAppKit.h, TovraAppKitVersion.h, TovraVirtualDesktop.h
#   lib/pkgconfig/                        TovraAppKit.pc, TovraVirtualDesktop.pc
#   lib/cmake/TovraAppKit/                the CMake package (targets TovraAppKit::TovraAppKit and
#                                         TovraAppKit::VirtualDesktop)
#   bin/tovra, share/man/man1/tovra.1     the command-line host, on the system's library
#   share/bash-completion/completions/tovra   its bash completion
include(CMakePackageConfigHelpers)

# The flavor installed as the system's library: the X11 one. A build without it installs the
# virtual one there, which then finds libTovraVirtualDesktop in tovra/virtual below it.
if(TARGET TovraAppKit_x11)
    set(TOVRA_SYSTEM_FLAVOR TovraAppKit_x11)
else()
    set(TOVRA_SYSTEM_FLAVOR TovraAppKit_virtual)
endif()
set(TOVRA_VIRTUAL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tovra/virtual)

set(virtual_flavor_rpath "$ORIGIN")
if(TOVRA_SYSTEM_FLAVOR STREQUAL "TovraAppKit_virtual")
    list(APPEND virtual_flavor_rpath "$ORIGIN/tovra/virtual")
endif()
set_target_properties(TovraAppKit_virtual PROPERTIES INSTALL_RPATH "${virtual_flavor_rpath}")

install(TARGETS ${TOVRA_SYSTEM_FLAVOR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The X11 flavor finds the program that serves its clipboard copies beside itself.
if(TARGET tovra-clipboard-owner)
    install(TARGETS tovra-clipboard-owner RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS TovraAppKit_virtual TovraVirtualDesktop LIBRARY DESTINATION ${TOVRA_VIRTUAL_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/TovraAppKit/TovraAppKit.h
              ${PROJECT_BINARY_DIR}/include/TovraAppKit/TovraAppKitVersion.h
              ${PROJECT_SOURCE_DIR}/include/TovraAppKit/TovraVirtualDesktop.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/TovraAppKit)

# The installed tovra finds the library of its own prefix; LD_LIBRARY_PATH still picks a flavor.
file(RELATIVE_PATH tovra_to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(tovra PROPERTIES INSTALL_RPATH "$ORIGIN/${tovra_to_libdir}")
install(TARGETS tovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/host/tovra/tovra.1.in ${PROJECT_BINARY_DIR}/tovra.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tovra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion on demand, under the prefix.
install(FILES ${PROJECT_SOURCE_DIR}/host/tovra/tovra.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tovra)

# pkg-config files name their prefix relative to where they lie, so a staged (DESTDIR) or moved
# installation gives the right paths too.
file(RELATIVE_PATH TOVRA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVRA_PC_TO_PREFIX "${TOVRA_PC_TO_PREFIX}")
foreach(pc TovraAppKit TovraVirtualDesktop)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

set(TOVRA_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovraAppKit)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TovraAppKitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TovraAppKitConfig.cmake
    INSTALL_DESTINATION ${TOVRA_CMAKE_PACKAGE_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR TOVRA_VIRTUAL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TovraAppKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TovraAppKitConfig.cmake
              ${PROJECT_BINARY_DIR}/TovraAppKitConfigVersion.cmake
        DESTINATION ${TOVRA_CMAKE_PACKAGE_DIR})
