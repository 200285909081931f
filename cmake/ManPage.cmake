# Makes a man page from its source: cmake -DSOURCE=page.1.in -DOUTPUT=page.1
#   -DSCHEMA=docs/schema.txt -DVERSION=x.y.z -P ManPage.cmake
#
# @VERSION@ becomes the version. @SCHEMA@, alone on a line, becomes the
# reference of docs/schema.txt, read as plain text:
#   - a line that starts in column 0 is a heading (.SS);
#   - indented lines are its text, shown line for line (no filling), less the
#     first two columns of indentation;
#   - blank lines stay.
# Characters that roff would read as requests or typography are escaped, so
# that SQL and expressions copied from the page are the ones written here.

cmake_minimum_required(VERSION 3.20)

function(roff_escaped text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  string(REPLACE "`" "\\(ga" text "${text}")
  string(REPLACE "^" "\\(ha" text "${text}")
  string(REPLACE "~" "\\(ti" text "${text}")
  # A line that begins with "." or an apostrophe would be a request.
  if(text MATCHES "^[.]")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Line by line with string(FIND): a CMake list would split wrongly at the
# brackets and semicolons that SQL text holds.
function(schema_roff path out)
  file(READ "${path}" rest)
  set(roff "")
  set(inBlock FALSE)
  set(blanks 0)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    if(line STREQUAL "")
      # Kept only between lines of text, not before the next heading.
      math(EXPR blanks "${blanks} + 1")
    elseif(line MATCHES "^[^ ]")
      if(inBlock)
        string(APPEND roff ".fi\n")
        set(inBlock FALSE)
      endif()
      set(blanks 0)
      roff_escaped("${line}" heading)
      string(APPEND roff ".SS \"${heading}\"\n")
    else()
      if(NOT inBlock)
        string(APPEND roff ".nf\n")
        set(inBlock TRUE)
      elseif(blanks GREATER 0)
        string(REPEAT "\n" ${blanks} gap)
        string(APPEND roff "${gap}")
      endif()
      set(blanks 0)
      # Not REGEX REPLACE "^  ": it would go on to strip every leading space.
      if(line MATCHES "^  ")
        string(SUBSTRING "${line}" 2 -1 line)
      endif()
      roff_escaped("${line}" body)
      string(APPEND roff "${body}\n")
    endif()
  endwhile()
  if(inBlock)
    string(APPEND roff ".fi\n")
  endif()
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
if(page MATCHES "@SCHEMA@")
  schema_roff("${SCHEMA}" schema)
  string(REPLACE "@SCHEMA@\n" "${schema}" page "${page}")
endif()
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
