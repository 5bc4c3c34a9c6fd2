# The application manifest of every Windows program, from resources/program.manifest.in:
# resource 1 of type 24 (RT_MANIFEST), language neutral. What it says and why:
# - requestedExecutionLevel asInvoker: the program runs with the rights of whoever
#   starts it. Without the element, Windows from Vista on guesses: a program whose name
#   holds "patch", "update" or "setup" gets an elevation prompt, and any other program
#   that writes under Program Files has its writes redirected to a per-user copy of the
#   folder (file virtualisation), which leaves the product as it was. With it, a folder
#   the user may not write refuses the writes, and upd.exe says so before it starts
#   (app/win32/main_window.cpp).
# - supportedOS from Vista to 10/11: the newest behaviour of each, no compatibility
#   layer; XP ignores the element.
# - dpiAware true, and dpiAwareness PerMonitorV2 where Windows 10 has it (System
#   otherwise): the message boxes and the open-file dialog are drawn by the system,
#   which then draws them sharp at any scale instead of stretching a 96 DPI bitmap.
# - No dependency on the common controls version 6: the programs show message boxes and
#   the open-file dialog only, and on XP that dependency needs comctl32 loaded and
#   InitCommonControls called before the first box, or the boxes can fail to appear.
#   Themed buttons are not worth a new DLL and a new way to fail on XP.
# trustInfo is written in the asm.v2 namespace with requestedPrivileges in asm.v3, the
# form Microsoft's own linker writes for programs that also run on XP.
set(UPD_MANIFEST_TEMPLATE "${PROJECT_SOURCE_DIR}/resources/program.manifest.in")

# Writes UPD_VERSION_DIR/<program>.manifest for the program file named `program`
# (upd.exe), where the resource scripts find it.
function(upd_write_manifest program)
  set(UPD_MANIFEST_PROGRAM "${program}")
  configure_file("${UPD_MANIFEST_TEMPLATE}" "${UPD_VERSION_DIR}/${program}.manifest" @ONLY)
endfunction()

# Links the manifest into `target`, a program without a resource script of its own
# whose file is named `program`.
function(upd_add_manifest_resource target program)
  upd_write_manifest("${program}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest")
  file(CONFIGURE OUTPUT "${dir}/manifest.rc"
       CONTENT "LANGUAGE 0, 0\n1 24 \"${program}.manifest\"\n")
  add_custom_command(
    OUTPUT "${dir}/manifest.res.o"
    COMMAND ${CMAKE_RC_COMPILER} "--preprocessor=${CMAKE_C_COMPILER}"
            --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            "-I${UPD_VERSION_DIR}" -O coff -i "${dir}/manifest.rc" -o "${dir}/manifest.res.o"
    DEPENDS "${dir}/manifest.rc" "${UPD_VERSION_DIR}/${program}.manifest"
    COMMENT "Manifest of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${dir}/manifest.res.o")
endfunction()

# upd.rc names upd.exe's manifest itself, so that every program linked from it carries it.
upd_write_manifest(upd.exe)
