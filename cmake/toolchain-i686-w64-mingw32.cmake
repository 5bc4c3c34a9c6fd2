# Cross build of the Windows program: 32-bit mingw-w64 with the posix thread model
# (GoogleTest needs its threads), windres for the resource script, and wine to run
# whatever the build or CTest has to execute.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(UPD_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${UPD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${UPD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${UPD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UPD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically, so that each program needs only the system DLLs
# and runs under a bare wine prefix.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test binaries and build-time generators run under wine, with a prefix of their own
# inside the build folder.
get_filename_component(UPD_SCRIPTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../scripts" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${UPD_SCRIPTS_DIR}/wine-run;--prefix=${CMAKE_BINARY_DIR}/wine")
