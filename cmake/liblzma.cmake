# liblzma, the LZMA2 coder of the extended package's streams, as the target upd::lzma.
# On the host it is Debian's liblzma-dev. For the 32-bit Windows programs Debian has no
# build of it: scripts/install-deps unpacks Debian's source package of the same version,
# and only the part the programs use is compiled here: raw LZMA2 streams, encoder and
# decoder, on one thread. Without the container formats, the integrity checks (the
# package has its own) and the thread code (whose Vista-only calls would end the
# patcher on XP), the patcher takes the decoder alone and the tools the encoder beside it.
if(NOT WIN32)
  find_path(LIBLZMA_INCLUDE_DIR lzma.h REQUIRED)
  find_library(LIBLZMA_LIBRARY lzma REQUIRED)
  add_library(xz_liblzma INTERFACE)
  target_include_directories(xz_liblzma SYSTEM INTERFACE ${LIBLZMA_INCLUDE_DIR})
  target_link_libraries(xz_liblzma INTERFACE ${LIBLZMA_LIBRARY})
  add_library(upd::lzma ALIAS xz_liblzma)
  return()
endif()

set(UPD_XZ_SOURCE_DIR "/usr/local/src/upd-deps/xz-utils"
    CACHE PATH "Debian's xz-utils source package, unpacked (scripts/install-deps)")
set(upd_lzma_root "${UPD_XZ_SOURCE_DIR}/src/liblzma")
if(NOT EXISTS "${upd_lzma_root}/api/lzma.h")
  message(FATAL_ERROR "No xz-utils source at ${UPD_XZ_SOURCE_DIR}: run scripts/install-deps "
                      "(as root), which fetches Debian's source package for the Windows build")
endif()

add_library(xz_liblzma STATIC
  ${upd_lzma_root}/check/crc32_table.c
  ${upd_lzma_root}/common/common.c
  ${upd_lzma_root}/common/filter_common.c
  ${upd_lzma_root}/common/filter_decoder.c
  ${upd_lzma_root}/common/filter_encoder.c
  ${upd_lzma_root}/common/vli_size.c
  ${upd_lzma_root}/lz/lz_decoder.c
  ${upd_lzma_root}/lz/lz_encoder.c
  ${upd_lzma_root}/lz/lz_encoder_mf.c
  ${upd_lzma_root}/lzma/fastpos_table.c
  ${upd_lzma_root}/lzma/lzma2_decoder.c
  ${upd_lzma_root}/lzma/lzma2_encoder.c
  ${upd_lzma_root}/lzma/lzma_decoder.c
  ${upd_lzma_root}/lzma/lzma_encoder.c
  ${upd_lzma_root}/lzma/lzma_encoder_optimum_fast.c
  ${upd_lzma_root}/lzma/lzma_encoder_optimum_normal.c
  ${upd_lzma_root}/lzma/lzma_encoder_presets.c
  ${upd_lzma_root}/rangecoder/price_table.c)
target_include_directories(xz_liblzma SYSTEM PUBLIC "${upd_lzma_root}/api")
target_include_directories(xz_liblzma PRIVATE
  "${upd_lzma_root}/common" "${upd_lzma_root}/lz" "${upd_lzma_root}/lzma"
  "${upd_lzma_root}/rangecoder" "${upd_lzma_root}/check" "${upd_lzma_root}/simple"
  "${upd_lzma_root}/delta" "${UPD_XZ_SOURCE_DIR}/src/common")
target_compile_definitions(xz_liblzma PUBLIC LZMA_API_STATIC)
target_compile_definitions(xz_liblzma PRIVATE
  HAVE_STDBOOL_H HAVE_STDINT_H HAVE_INTTYPES_H HAVE__BOOL
  HAVE_ENCODER_LZMA1 HAVE_DECODER_LZMA1 HAVE_ENCODER_LZMA2 HAVE_DECODER_LZMA2
  HAVE_MF_HC3 HAVE_MF_HC4 HAVE_MF_BT2 HAVE_MF_BT3 HAVE_MF_BT4
  SIZEOF_SIZE_T=4 TUKLIB_SYMBOL_PREFIX=lzma_)
# Third-party code: compiled as its authors wrote it, without the project's warnings.
target_compile_options(xz_liblzma PRIVATE -w -O2 -ffunction-sections)
set_target_properties(xz_liblzma PROPERTIES C_STANDARD 99)
add_library(upd::lzma ALIAS xz_liblzma)
