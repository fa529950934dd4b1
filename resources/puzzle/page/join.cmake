# Joins the page's markup, style and script modules into the one page template the creator fills
# in. In page.html a line "/* include FILE */" or "// include FILE" stands for FILE, a path under
# this folder, byte for byte. Run at build time, so the program builds without Node.
# Usage: cmake -DOUTPUT=FILE -P join.cmake
get_filename_component(folder "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
file(READ "${folder}/page.html" page)
# One include at a time: consecutive lines share the line break between them.
foreach(attempt RANGE 100)
  string(REGEX MATCH "\n(/\\* include [^ \n]+ \\*/|// include [^ \n]+)\n" line "${page}")
  if(NOT line)
    break()
  endif()
  string(REGEX REPLACE "^\n(/\\* include |// include )" "" name "${line}")
  string(REGEX REPLACE "( \\*/)?\n$" "" name "${name}")
  get_filename_component(file "${folder}/${name}" ABSOLUTE)
  string(FIND "${file}" "${folder}/" inside)
  if(NOT inside EQUAL 0 OR NOT EXISTS "${file}")
    message(FATAL_ERROR "page.html includes ${name}, which is not a file of ${folder}")
  endif()
  file(READ "${file}" part)
  string(REPLACE "${line}" "\n${part}" page "${page}")
endforeach()
# Through a file beside it and a rename, so that a build never reads half a template.
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
