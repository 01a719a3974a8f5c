// Keyword tables built into the core library (generated from core/lang/keywords/*.kw). Core layer;
// included only by the scanner's own files.
#pragma once

#include <cstddef>

namespace core {

// One built-in table in the keyword resource format of qx_lex.h.
struct TKeywordResource {
  const char* name;           // table name: the file's base name ("QXLKW")
  const unsigned char* data;  // resource bytes, unchanged
  std::size_t size;           // byte count
};

extern const TKeywordResource kKeywordResources[];
extern const std::size_t kKeywordResourceCount;

}  // namespace core
