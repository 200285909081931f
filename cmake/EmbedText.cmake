# Writes a text file into a C++ header as a string_view constant, so that a
# program carries the text and can't drift from the file it was built from.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant> -P EmbedText.cmake
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," characters "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made from ${INPUT} by EmbedText.cmake; edit that file instead.\n"
  "#pragma once\n#include <string_view>\n"
  "inline constexpr char ${NAME}Characters[] = {${characters}'\\0'};\n"
  "inline constexpr std::string_view ${NAME}(${NAME}Characters, sizeof ${NAME}Characters - 1);\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
