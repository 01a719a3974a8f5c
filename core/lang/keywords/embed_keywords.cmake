# Turns the keyword tables (*.kw, one per table, named by the file's base name) into a C++ source
# holding their bytes unchanged, so that the tables travel inside the core library.
#   cmake -DKW_DIR=<folder of *.kw> -DOUTPUT=<generated .cpp> -P embed_keywords.cmake
file(GLOB kw_files LIST_DIRECTORIES false "${KW_DIR}/*.kw")
list(SORT kw_files)
set(arrays "")
set(entries "")
set(index 0)
foreach(kw IN LISTS kw_files)
  get_filename_component(name "${kw}" NAME_WE)
  file(READ "${kw}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char kTable${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", kTable${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Generated at build time from core/lang/keywords/*.kw: the keyword tables in their resource format.
#include \"core/lang/qx_lex_impl.h\"

namespace core {
namespace {
${arrays}}  // namespace

const TKeywordResource kKeywordResources[] = {
${entries}};
const std::size_t kKeywordResourceCount = ${index};

}  // namespace core
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
