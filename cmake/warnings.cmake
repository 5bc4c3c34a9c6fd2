# Warnings are errors everywhere; the product's texts are CP932 bytes.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Werror)

# Every text the user sees is a code page 932 byte string. Sources stay UTF-8; gcc
# turns the literals into CP932 bytes. Applied per target so that third-party code
# (GoogleTest) is compiled untouched. clang only knows UTF-8 as execution charset:
# its builds (the fuzz targets) keep UTF-8 texts, which no fuzz target looks at.
function(upd_cp932_texts target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932)
  endif()
endfunction()
