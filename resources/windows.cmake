# The resource script of the Windows program. upd_add_package_resources(target package
# [extended]) compiles resources/upd.rc with `package` as the "RCBIN" "Quillfj" resource,
# the checksum table `package`.sum beside it as "RCSUM" "Quillfj" and the extended
# package `package`.ext as "RCXBIN" "Quillfj" when those files are there at configure
# time, and links the result into `target`; test programs call it with packages of their
# own, and name an extended package that is made during the build as `extended`.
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

# An empty `package` gives a program without any "RCBIN" resource: its script is upd.rc
# less the package line, so that it differs from upd.exe in nothing else.
function(upd_add_package_resources target package)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  set(checksums "")
  set(extended "")
  if(ARGC GREATER 2)
    set(extended "${ARGV2}")
  endif()
  set(script "${UPD_RESOURCE_SOURCE_DIR}/upd.rc")
  if(package STREQUAL "")
    file(READ "${script}" text)
    string(REGEX MATCHALL "[^\n]*RCBIN[^\n]*\n" package_lines "${text}")
    list(LENGTH package_lines count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "upd.rc should name the package on one line; found ${count}")
    endif()
    string(REPLACE "${package_lines}" "" text "${text}")
    file(WRITE "${dir}/upd.rc.new" "${text}")
    configure_file("${dir}/upd.rc.new" "${dir}/upd.rc" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
    set(script "${dir}/upd.rc")
    file(CONFIGURE OUTPUT "${dir}/upd_package.rch" CONTENT "// No package.\n")
  else()
    get_filename_component(package "${package}" ABSOLUTE)
    # The path as a string literal of the resource compiler's preprocessor.
    string(REPLACE "\\" "\\\\" quoted "${package}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    set(rch "#define UPD_PACKAGE_FILE \"${quoted}\"\n")
    # The table is looked for once, here: a table made or removed later takes a new
    # configure run, while changes of its bytes are followed like the package's.
    if(EXISTS "${package}.sum")
      set(checksums "${package}.sum")
      string(APPEND rch "#define UPD_CHECKSUMS_FILE \"${quoted}.sum\"\n")
    endif()
    if(extended STREQUAL "" AND EXISTS "${package}.ext")
      set(extended "${package}.ext")
    endif()
    if(NOT extended STREQUAL "")
      get_filename_component(extended "${extended}" ABSOLUTE)
      string(REPLACE "\\" "\\\\" quoted_extended "${extended}")
      string(REPLACE "\"" "\\\"" quoted_extended "${quoted_extended}")
      string(APPEND rch "#define UPD_EXTENDED_FILE \"${quoted_extended}\"\n")
    endif()
    file(CONFIGURE OUTPUT "${dir}/upd_package.rch" CONTENT "${rch}")
  endif()
  add_custom_command(
    OUTPUT "${dir}/upd.res.o"
    COMMAND ${CMAKE_RC_COMPILER}
            "--preprocessor=${CMAKE_C_COMPILER}" --preprocessor-arg=-E
            --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            "-I${dir}" "-I${UPD_RESOURCE_SOURCE_DIR}" "-I${UPD_VERSION_DIR}" -O coff
            -i "${script}" -o "${dir}/upd.res.o"
    DEPENDS "${script}" "${UPD_RESOURCE_SOURCE_DIR}/upd.ico"
            ${package} ${checksums} ${extended} "${dir}/upd_package.rch"
            "${UPD_VERSION_DIR}/upd_version.h" "${UPD_VERSION_DIR}/upd.exe.manifest"
    COMMENT "Resources of ${target} with the package ${package}"
    VERBATIM)
  target_sources(${target} PRIVATE "${dir}/upd.res.o")
endfunction()
