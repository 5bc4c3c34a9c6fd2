# The resource script of the Windows program. upd_add_package_resources(target package)
# compiles resources/upd.rc with `package` as the "RCBIN" "Quillfj" resource and links
# the result into `target`; test programs call it with packages of their own.
if(NOT UPD_PACKAGE_FILE)
  message(FATAL_ERROR
    "UPD_PACKAGE_FILE is empty: name the package to build into upd.exe, "
    "e.g. -DUPD_PACKAGE_FILE=build/host/resources/demo/demo.upk")
endif()
if(NOT EXISTS "${UPD_PACKAGE_FILE}")
  message(FATAL_ERROR
    "The package to build into upd.exe does not exist: ${UPD_PACKAGE_FILE}\n"
    "The default is the demo package that the host build makes; build it first with\n"
    "  cmake --preset host && cmake --build --preset host\n"
    "or configure with -DUPD_PACKAGE_FILE=/path/to/your.upk")
endif()

set(UPD_RESOURCE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(upd_add_package_resources target package)
  get_filename_component(package "${package}" ABSOLUTE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  # The path as a string literal of the resource compiler's preprocessor.
  string(REPLACE "\\" "\\\\" quoted "${package}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  file(CONFIGURE OUTPUT "${dir}/upd_package.rch"
       CONTENT "#define UPD_PACKAGE_FILE \"${quoted}\"\n")
  add_custom_command(
    OUTPUT "${dir}/upd.res.o"
    COMMAND ${CMAKE_RC_COMPILER}
            "--preprocessor=${CMAKE_C_COMPILER}" --preprocessor-arg=-E
            --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            "-I${dir}" "-I${UPD_RESOURCE_SOURCE_DIR}" "-I${UPD_VERSION_DIR}" -O coff
            -i "${UPD_RESOURCE_SOURCE_DIR}/upd.rc" -o "${dir}/upd.res.o"
    DEPENDS "${UPD_RESOURCE_SOURCE_DIR}/upd.rc" "${UPD_RESOURCE_SOURCE_DIR}/upd.ico"
            "${package}" "${dir}/upd_package.rch" "${UPD_VERSION_DIR}/upd_version.h"
    COMMENT "Resources of ${target} with the package ${package}"
    VERBATIM)
  target_sources(${target} PRIVATE "${dir}/upd.res.o")
endfunction()
