# cmake -DINPUT=file [-DSUMS=file] [-DEXT=file] -DOUTPUT=source.cpp -P embed_bytes.cmake
# Writes the bytes of INPUT as the definition of kBuiltInPackage, those of SUMS (the
# package's checksum table) as kBuiltInChecksums and those of EXT (its extended package)
# as kBuiltInExtended; without SUMS or EXT, their size is 0.
function(upd_byte_array file name_var size_var)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  set(${name_var} "${bytes}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()

upd_byte_array(${INPUT} bytes size)
set(sums_bytes "")
set(sums_size 0)
if(SUMS)
  upd_byte_array(${SUMS} sums_bytes sums_size)
endif()
set(ext_bytes "")
set(ext_size 0)
if(EXT)
  upd_byte_array(${EXT} ext_bytes ext_size)
endif()
file(WRITE ${OUTPUT}.tmp
  "#include \"app/console/built_in_package.h\"\n\n"
  "// Generated from ${INPUT}.\n"
  "extern const std::uint8_t kBuiltInPackage[] = {\n${bytes}0};\n"
  "extern const std::int32_t kBuiltInPackageSize = ${size};\n"
  "// ${SUMS}\n"
  "extern const std::uint8_t kBuiltInChecksums[] = {\n${sums_bytes}0};\n"
  "extern const std::int32_t kBuiltInChecksumsSize = ${sums_size};\n"
  "// ${EXT}\n"
  "extern const std::uint8_t kBuiltInExtended[] = {\n${ext_bytes}0};\n"
  "extern const std::int32_t kBuiltInExtendedSize = ${ext_size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
