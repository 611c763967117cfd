# nlohmann/json for the macOS build check: Debian's header-only library through a directory that
# holds nothing else, so that the rest of /usr/include (glibc's headers, Linux sizes) stays out of
# a Darwin build.
set(_tovra_json_include ${CMAKE_BINARY_DIR}/macos-check-include)
if(NOT EXISTS ${_tovra_json_include}/nlohmann)
    file(MAKE_DIRECTORY ${_tovra_json_include})
    file(CREATE_LINK /usr/include/nlohmann ${_tovra_json_include}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${_tovra_json_include})
endif()
