# KWin's own Wayland protocols, generated with wayland-scanner from the descriptions Debian packages
# (plasma-wayland-protocols). The interfaces that other compositors offer too (the idle notifier,
# data-control) come from bindings/wayland's one generation: a second copy of an interface table
# in the module would collide with it. The generated tables are private code: hidden in the
# module, shared with no other object.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOVRA_KDE_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(TOVRA_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
set(TOVRA_WAYLAND_PROTOCOLS_DIR ${TOVRA_WAYLAND_PROTOCOLS_DIR} CACHE INTERNAL "")  # the tests too
find_package(PlasmaWaylandProtocols REQUIRED)
find_program(TOVRA_WAYLAND_SCANNER wayland-scanner REQUIRED)

set(TOVRA_KDE_PROTOCOLS
    ${PLASMA_WAYLAND_PROTOCOLS_DIR}/kde-output-device-v2.xml
    ${PLASMA_WAYLAND_PROTOCOLS_DIR}/kde-output-management-v2.xml
    ${PLASMA_WAYLAND_PROTOCOLS_DIR}/kde-output-order-v1.xml
    ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml
)
set(TOVRA_KDE_PROTOCOL_DIR ${CMAKE_CURRENT_BINARY_DIR}/protocols)
file(MAKE_DIRECTORY ${TOVRA_KDE_PROTOCOL_DIR})
set(TOVRA_KDE_PROTOCOL_SOURCES)
foreach(xml IN LISTS TOVRA_KDE_PROTOCOLS)
    get_filename_component(stem ${xml} NAME_WE)
    set(header ${TOVRA_KDE_PROTOCOL_DIR}/${stem}-client.h)
    set(code ${TOVRA_KDE_PROTOCOL_DIR}/${stem}.c)
    add_custom_command(OUTPUT ${header} ${code}
        COMMAND ${TOVRA_WAYLAND_SCANNER} client-header ${xml} ${header}
        COMMAND ${TOVRA_WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    list(APPEND TOVRA_KDE_PROTOCOL_SOURCES ${header} ${code})
endforeach()

add_library(tovra_kde_protocols STATIC ${TOVRA_KDE_PROTOCOL_SOURCES})
set_target_properties(tovra_kde_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON
                      C_VISIBILITY_PRESET hidden LINKER_LANGUAGE C)
target_include_directories(tovra_kde_protocols PUBLIC ${TOVRA_KDE_PROTOCOL_DIR})
target_link_libraries(tovra_kde_protocols PUBLIC PkgConfig::TOVRA_KDE_WAYLAND)
