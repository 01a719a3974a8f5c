// The code page of a QXL text: texts are read in code page 1251; a text written in UTF-8 (an
// editor's default) is converted to it when every character has a byte in the code page, and
// refused at the first character that has none. Compiler frame, free of Qt.
#pragma once

#include <cstdint>
#include <string>

namespace compiler {

// A character of a UTF-8 text that code page 1251 lacks.
struct TUnmappedChar {
  char32_t CodePoint = 0;   // the character
  std::int32_t Line = 1;    // its line, from 1
  std::int32_t Column = 1;  // its column (characters before it on the line, plus 1)
};

// `bytes` in code page 1251. A text with bytes above 127 that is well-formed UTF-8 holding at
// least one multi-byte character (a leading byte-order mark is dropped) is converted; any other
// text is taken as code page 1251 already and left as it is. False, with `bad` set and `bytes`
// unchanged, when a character has no byte in the code page.
bool ToCodePage1251(std::string& bytes, TUnmappedChar& bad);

// "Character U+XXXX is not in code page 1251".
std::string UnmappedCharMessage(char32_t codePoint);

// The first NUL byte of a text, which no text holds (the scanner would take it for a line end
// and pass over it): true with its place in `at`.
bool FindNulByte(const std::string& bytes, TUnmappedChar& at);
// "Character U+0000 (NUL) is not allowed in a text".
std::string NulByteMessage();

}  // namespace compiler
