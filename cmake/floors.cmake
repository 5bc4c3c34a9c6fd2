# Each library of the engine sees only its own folder and the folders of the libraries it
# links, so that a layer that includes a higher one fails to build. The layers, bottom up:
# fileio < package < ui < restore < app, tools.
#
# upd_floor(target folder [PUBLIC_HEADERS header...]) gives `target` an include root of
# its own that holds only `folder` (a link to the source folder), PUBLIC: whatever links
# the target sees the folder too. With PUBLIC_HEADERS, those who link it see only those
# headers of the folder (the library's public face); the library itself sees all of it.
# Tests and benchmarks keep the whole tree: they look at every layer from outside.
# The tree's root, wherever the including project stands (the fuzz build is one of its own).
get_filename_component(UPD_TREE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(upd_floor target folder)
  cmake_parse_arguments(FLOOR "" "" "PUBLIC_HEADERS" ${ARGN})
  string(REPLACE "/" "_" key "${folder}")
  set(root "${PROJECT_BINARY_DIR}/floors/${key}")
  upd_floor_link("${UPD_TREE_ROOT}/${folder}" "${root}/${folder}")
  if(NOT FLOOR_PUBLIC_HEADERS)
    target_include_directories(${target} PUBLIC "${root}")
    return()
  endif()
  set(face "${PROJECT_BINARY_DIR}/floors/${key}_public")
  foreach(header IN LISTS FLOOR_PUBLIC_HEADERS)
    upd_floor_link("${UPD_TREE_ROOT}/${folder}/${header}" "${face}/${folder}/${header}")
  endforeach()
  target_include_directories(${target} PRIVATE "${root}" INTERFACE "${face}")
endfunction()

function(upd_floor_link from to)
  get_filename_component(parent "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${to}")
    file(CREATE_LINK "${from}" "${to}" SYMBOLIC)
  endif()
endfunction()
