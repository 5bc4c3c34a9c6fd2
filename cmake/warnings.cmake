# Warnings on everywhere. They are errors where the tree is built to be checked (every
# preset, CI, the fuzz build): UPD_WERROR, off by default so that a plain build with
# another compiler or other flags is not stopped by a warning that compiler invents.
option(UPD_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
if(UPD_WERROR)
  add_compile_options(-Werror)
endif()

# Every text the user sees is a code page 932 byte string. Sources stay UTF-8; gcc
# turns the literals into CP932 bytes. Applied per target so that third-party code
# (GoogleTest) is compiled untouched. clang only knows UTF-8 as execution charset:
# its builds (the fuzz targets) keep UTF-8 texts, which no fuzz target looks at.
function(upd_cp932_texts target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932)
  endif()
endfunction()
