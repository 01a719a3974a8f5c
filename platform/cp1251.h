// Code page 1251 text helpers: case mapping, the letter test and conversion to and from UTF-8.
// Platform layer. Every 8-bit text of the system (names, keywords, stored strings) goes through
// these tables; the C locale is never consulted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Case mapping of one byte: ASCII letters and the Cyrillic letters of the code page.
unsigned char UpperChar1251(unsigned char c);
unsigned char LowerChar1251(unsigned char c);

// True for the ASCII and Cyrillic letters of the code page.
bool IsLetter1251(unsigned char c);

// Whole-string forms.
std::string Upper1251(std::string_view s);
std::string Lower1251(std::string_view s);

// Case-insensitive comparison under the code page's mapping: <0, 0, >0.
int CompareText1251(std::string_view a, std::string_view b);

// Unicode code point of one byte (0x98, unassigned, maps to U+FFFD).
char32_t ToUnicode1251(unsigned char c);

// Conversions at the window boundary. A code point with no byte in the code page becomes '?'.
std::string Cp1251ToUtf8(std::string_view s);
std::string Utf8ToCp1251(std::string_view s);

}  // namespace platform
