# The patcher stub: upd.exe without its package, which `updpkg make` copies into every
# patcher. For a small patch it is most of the download, so it is built for size, apart
# from the engine the tests, updpkg.exe and updmake.exe link.

# What the stub may weigh, in bytes: upd.exe linked without a package (upd_no_package),
# stripped, with its icon, version block and manifest. tests/pe checks it
# (stub_within_budget). A decoder or a feature that makes the stub heavier comes with the
# room it needs, stated here.
set(UPD_STUB_BUDGET 184320)  # 180 KiB: 147,456 bytes, then 26,624 more for the LZMA2 decoder

# The engine's libraries are compiled once more for the stub:
# - -Os whatever the build type: the stub is shipped as built.
# - -ffunction-sections: with the linker's --gc-sections a function no path of the stub
#   calls (the package writer's half of package/, the tools' texts) is left out.
# - Not -fdata-sections: for PE targets gcc then puts a zero-filled object into
#   initialised data instead of .bss, and the engine's static buffers (1.3 MiB) would be
#   stored in the file byte for byte.
# - -fno-exceptions: nothing in the engine throws or catches; its errors are values. What
#   the standard library would throw from the stub's containers ends the program as the
#   uncaught exception did (app/win32/no_exceptions.cpp), without the unwinder, the
#   exception classes and the verbose terminate handler with its C++ demangler.
# - std::string's members instantiated in the stub's own objects, not taken from the
#   library's explicit instantiation, which is compiled with exceptions and brings them
#   all back (UPD_STUB_STRING_HEADER).
# - -fno-threadsafe-statics: the stub runs its engine on one thread (the checks in two
#   halves on two cores are the host's); the guards of a function's statics would link
#   the thread library.
# Writes `text` to `file`, touching the file only when its bytes change.
function(upd_stub_write file text)
  file(WRITE "${file}.new" "${text}")
  configure_file("${file}.new" "${file}" COPYONLY)
endfunction()

set(UPD_STUB_STRING_HEADER "${PROJECT_BINARY_DIR}/generated/stub_own_templates.h")
upd_stub_write("${UPD_STUB_STRING_HEADER}"
"// Included ahead of every source of the patcher stub (cmake/patcher_stub.cmake): the
// library's templates are instantiated where they are used, so that std::string's members
// come compiled without exceptions, and only those the stub calls.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
")
set(UPD_STUB_COMPILE_OPTIONS -Os -ffunction-sections -fno-exceptions -fno-threadsafe-statics
                             -include "${UPD_STUB_STRING_HEADER}")

# The linker's own script with one change: the unwind tables (.eh_frame) are no longer
# kept whatever happens. Kept, each of them keeps the code it describes, and so every
# function of a library object the link takes for one symbol: zlib's whole compressor
# came in with the package writer's reference to it, though --gc-sections removed the
# writer. The stub unwinds nothing: no exception is thrown in it, and no unwinder is
# linked to read the tables.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                OUTPUT_VARIABLE upd_linker OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${upd_linker} --verbose OUTPUT_VARIABLE upd_linker_text
                RESULT_VARIABLE upd_linker_result)
string(REGEX MATCH "\n=+\n(.*)\n=+\n" upd_linker_script "${upd_linker_text}")
set(upd_linker_script "${CMAKE_MATCH_1}")
string(FIND "${upd_linker_script}" "KEEP(*(.eh_frame*))" upd_kept_tables)
if(NOT upd_linker_result EQUAL 0 OR upd_kept_tables EQUAL -1)
  message(FATAL_ERROR "The linker ${upd_linker} gave no default script that keeps "
                      "*(.eh_frame*): the stub's script (cmake/patcher_stub.cmake) must be "
                      "made anew for this linker")
endif()
string(REPLACE "KEEP(*(.eh_frame*))" "*(.eh_frame*)" upd_linker_script "${upd_linker_script}")
set(UPD_STUB_LINKER_SCRIPT "${PROJECT_BINARY_DIR}/generated/patcher_stub.ld")
upd_stub_write("${UPD_STUB_LINKER_SCRIPT}" "${upd_linker_script}\n")

# upd_add_stub_libraries(library...): `library`_stub for each library of the engine, from
# the sources, include folders, definitions and options the library has when this is
# called (its own CMakeLists stays the one place that lists them), linked to the stub
# variants of the others. Name them bottom up, once every one of them is defined.
function(upd_add_stub_libraries)
  # The imported targets the libraries link are seen only in their own folder: found here
  # again, the same way as package/ finds them.
  if(NOT TARGET ZLIB::ZLIB)
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
  endif()
  foreach(target IN LISTS ARGN)
    upd_add_stub_library(${target})
  endforeach()
endfunction()

function(upd_add_stub_library target)
  set(stub ${target}_stub)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(stub_sources "")
  foreach(source IN LISTS sources)
    if(IS_ABSOLUTE "${source}" OR source MATCHES "^\\$<")
      list(APPEND stub_sources "${source}")
    else()
      list(APPEND stub_sources "${source_dir}/${source}")
    endif()
  endforeach()
  add_library(${stub} STATIC ${stub_sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                   INTERFACE_SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${stub} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_compile_options(${stub} PRIVATE ${UPD_STUB_COMPILE_OPTIONS})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(NOT libraries)
      continue()
    endif()
    set(stub_libraries "")
    foreach(library IN LISTS libraries)
      set(name "${library}")
      set(link_only FALSE)
      if(library MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(name "${CMAKE_MATCH_1}")
        set(link_only TRUE)
      endif()
      if(TARGET ${name}_stub)
        set(name ${name}_stub)
      elseif(TARGET ${name} AND name MATCHES "^upd_")
        get_target_property(type ${name} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
          message(FATAL_ERROR "${target} links ${name}, which has no variant for the patcher "
                              "stub: name it before ${target} in upd_add_stub_libraries "
                              "(app/win32/CMakeLists.txt)")
        endif()
      endif()
      if(link_only)
        set(name "$<LINK_ONLY:${name}>")
      endif()
      list(APPEND stub_libraries "${name}")
    endforeach()
    set_property(TARGET ${stub} PROPERTY ${property} "${stub_libraries}")
  endforeach()
endfunction()

# The link of a program made of the stub's objects: static, stripped, without what no
# path of it reaches, by the script above.
function(upd_link_as_stub target)
  target_link_options(${target} PRIVATE -static -s -Wl,--gc-sections
                                        "-Wl,-T,${UPD_STUB_LINKER_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${UPD_STUB_LINKER_SCRIPT}")
endfunction()
