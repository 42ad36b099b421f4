# Writes a C++ header holding a text file as a raw string literal.
# Usage: cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -P embed_text.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")kvpl3text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#pragma once\n"
  "inline constexpr char ${NAME}[] = R\"kvpl3text(${content})kvpl3text\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
