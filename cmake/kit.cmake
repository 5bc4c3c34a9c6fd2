# The patch author's kit: what `cmake --install` puts on a machine and what CPack packs.
#   <prefix>/bin/upd, <prefix>/bin/updpkg          the host programs
#   <prefix>/lib/upd/upd.exe, updpkg.exe,          the Windows programs (updpkg finds the
#                    updmake.exe                    stub there without --stub)
#   <prefix>/share/man/man1/upd.1, updpkg.1
#   <prefix>/share/doc/upd/                        README and docs/, the Japanese guide
#                                                  windows-guide-ja.html among them
# `cpack -G DEB` makes the .deb of that layout for Linux authors; `cpack -G ZIP` makes the
# .zip for Windows authors: updpkg.exe, updmake.exe (the maker's window) and upd.exe side
# by side, the Japanese guide windows-guide-ja.html beside them, and the docs in docs/.
# The Windows programs come from the cross build (UPD_WIN32_BUILD_DIR), which a host
# build cannot make itself: install and package stop with the way to build them when
# they are missing, rather than ship a kit that cannot make a patcher.
include(GNUInstallDirs)

set(UPD_WIN32_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/win32" CACHE PATH
    "The win32 build whose upd.exe, updpkg.exe and updmake.exe the kit ships (the win32 preset: build/win32)")
set(upd_windows_programs "${UPD_WIN32_BUILD_DIR}/app/win32/upd.exe"
                         "${UPD_WIN32_BUILD_DIR}/app/win32/updpkg.exe"
                         "${UPD_WIN32_BUILD_DIR}/app/win32/updmake.exe")

set(upd_check_windows_programs "
  foreach(program ${upd_windows_programs})
    if(NOT EXISTS \"\${program}\")
      message(FATAL_ERROR \"The kit ships the Windows programs of the win32 build, and \"
        \"\${program} is missing. Build them first (after the host build):\\n\"
        \"  cmake --preset win32 && cmake --build --preset win32 --target upd updpkg updmake\\n\"
        \"or point the host build at another win32 build with \"
        \"-DUPD_WIN32_BUILD_DIR=/path/to/build/win32\")
    endif()
  endforeach()")

# The .deb and `cmake --install`: component kit.
install(CODE "${upd_check_windows_programs}" COMPONENT kit)
install(TARGETS updpkg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
# The upd without a package of its own (the build tree's upd carries the demo's).
install(PROGRAMS $<TARGET_FILE:upd_kit> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME upd
        COMPONENT kit)
# The folder comparison the guide uses to look at a trial by hand.
install(PROGRAMS scripts/compare-folders DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME upd-compare-folders COMPONENT kit)
# lib/upd whatever the platform's library folder: updpkg looks there, relative to bin/
# (GNUInstallDirs would make it lib/<multiarch> under /usr on Debian).
install(FILES ${upd_windows_programs} DESTINATION lib/upd COMPONENT kit)
install(FILES docs/man/upd.1 docs/man/updpkg.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT kit)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT kit)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT kit
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)

# The guide for Windows authors, in Japanese: an HTML file in UTF-8 (with a byte order mark
# and its charset declared), which any browser of a Japanese Windows from XP on shows with
# its pictures when it is opened with a double-click; an ASCII name, which every zip tool
# keeps as it is. The .deb carries it beside the pictures in the doc folder, as it is. The
# .zip carries it at its top, beside updmake.exe, where an author who unpacks the kit sees
# it first: that copy takes its pictures from docs/, and is written here from the guide
# (tests/scripts/check_windows_guide.py checks both layouts).
set(upd_windows_guide "${PROJECT_SOURCE_DIR}/docs/windows-guide-ja.html")
set(upd_windows_guide_zip "${PROJECT_BINARY_DIR}/kit/windows-guide-ja.html")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${upd_windows_guide}")
file(READ "${upd_windows_guide}" upd_guide_text)
string(REPLACE " src=\"" " src=\"docs/" upd_guide_text "${upd_guide_text}")
set(upd_guide_written "")
if(EXISTS "${upd_windows_guide_zip}")
  file(READ "${upd_windows_guide_zip}" upd_guide_written)
endif()
if(NOT upd_guide_written STREQUAL upd_guide_text)
  file(WRITE "${upd_windows_guide_zip}" "${upd_guide_text}")
endif()
install(FILES "${upd_windows_guide}" DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT kit)

# The .zip only: the Windows programs beside each other, which is where updpkg.exe and
# updmake.exe look for their stub, the guide beside them, and the docs.
install(CODE "${upd_check_windows_programs}" COMPONENT windows EXCLUDE_FROM_ALL)
install(FILES ${upd_windows_programs} DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION docs COMPONENT windows EXCLUDE_FROM_ALL)
install(DIRECTORY docs/ DESTINATION docs COMPONENT windows EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)
install(FILES "${upd_windows_guide_zip}" DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME upd-kit)
set(CPACK_PACKAGE_VENDOR "the upd project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Makes self-contained file restorers (patchers) for 32-bit Windows from two folders")
set(CPACK_PACKAGE_CONTACT "the upd project")
set(CPACK_GENERATOR DEB ZIP)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host build keeps its debug information; the kit does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/kit_generators.cmake")
include(CPack)
