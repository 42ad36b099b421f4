# Writes a C++ header holding the page's files as byte arrays, one per file,
# so that the command serves the page without reading anything from disk.
# Usage: cmake -DOUTPUT=header -DFILES="a;b;c" -P embed_assets.cmake
# Each file F becomes `kAsset_<F with non-identifier characters as '_'>`.
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the page's files; do not edit.\n#pragma once\n\n")
foreach(input ${FILES})
  get_filename_component(name "${input}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" identifier)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(APPEND "${OUTPUT}.tmp"
       "// ${name}: ${size} bytes\n"
       "inline constexpr char kAsset_${identifier}[] = {\n  ${bytes}'\\0'};\n"
       "inline constexpr unsigned long kAsset_${identifier}_size = ${size};\n\n")
endforeach()
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
