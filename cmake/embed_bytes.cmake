# cmake -DINPUT=file -DOUTPUT=source.cpp -P embed_bytes.cmake
# Writes the bytes of INPUT as the definition of kBuiltInPackage.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "#include \"app/console/built_in_package.h\"\n\n"
  "// Generated from ${INPUT}.\n"
  "extern const std::uint8_t kBuiltInPackage[] = {\n${bytes}0};\n"
  "extern const std::int32_t kBuiltInPackageSize = ${size};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
