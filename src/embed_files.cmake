# Writes OUTPUT, a C++ source holding every file under SOURCE_DIR (hidden ones excepted) as bytes,
# and the function EmbeddedUI() that lists them by their path inside the folder.
# Usage: cmake -DSOURCE_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_files.cmake

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
# Tells node that the scripts are modules, for the unit tests; the page never asks for it.
list(REMOVE_ITEM files "package.json")
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    set(hex "00")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}};\n")
  string(APPEND entries "        {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the ui folder at build time; edit the files there instead.
#include \"desktop/embedded_ui.hpp\"

#include <array>

namespace vornex {
namespace {

${arrays}
}  // namespace

const AssetTree& EmbeddedUI() {
    static const std::array<EmbeddedFile, ${index}> files{{
${entries}    }};
    static const AssetTree tree(files);
    return tree;
}

}  // namespace vornex
")

file(WRITE "${OUTPUT}" "${content}")
