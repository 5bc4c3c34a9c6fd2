# upd_version: an interface target whose include folder holds upd_version.h, the version
# of project(upd VERSION ...) for upd --version, updpkg --version and upd.exe's version
# block. The including project sets UPD_VERSION (four numbers) first.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$" UPD_VERSION_MATCHED "${UPD_VERSION}")
if(NOT UPD_VERSION_MATCHED)
  message(FATAL_ERROR "The version must be four numbers (1.7.0.0), not '${UPD_VERSION}'")
endif()
set(UPD_VERSION_MAJOR ${CMAKE_MATCH_1})
set(UPD_VERSION_MINOR ${CMAKE_MATCH_2})
set(UPD_VERSION_PATCH ${CMAKE_MATCH_3})
set(UPD_VERSION_TWEAK ${CMAKE_MATCH_4})
set(UPD_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/upd_version.h.in ${UPD_VERSION_DIR}/upd_version.h @ONLY)
add_library(upd_version INTERFACE)
target_include_directories(upd_version INTERFACE ${UPD_VERSION_DIR})
