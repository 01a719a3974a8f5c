// Object ids and their text form, text blocks, and the keyed string coders of coded bases.
// Core library, carried by the kernel library. Owns the coding of the stored text of a coded
// base: once a coded base exists, the coder below is a file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/qxbkernc.h"

namespace core {

// ---- Object ids -------------------------------------------------------------------------------

// The physical address of an object's head cell: page number (1..65534) in the low 16 bits, cell
// number (1..1310) in the high 16 bits. It never changes during the object's life. The kernel's
// own type and constants.
using kernel::TObjId;

// The nil id. EmptyObjId is the value a reference field starts with.
using kernel::EmptyObjId;
using kernel::NilObjId;

// The two ids compared as 32-bit numbers.
constexpr bool ObjIdEqual32(TObjId a, TObjId b) { return a == b; }
constexpr bool ObjIdDiffer32(TObjId a, TObjId b) { return a != b; }
constexpr bool IsNilObjId32(TObjId id) { return id == 0; }
constexpr bool IsObjId32(TObjId id) { return id != 0; }

// Both halves compared; the same answers as the 32-bit forms. The client layer tests the whole id
// for nil (the kernel's own test looks at the page half only).
constexpr bool ObjIdEqual(TObjId a, TObjId b) {
  return (a & 0xFFFFu) == (b & 0xFFFFu) && (a >> 16) == (b >> 16);
}
constexpr bool ObjIdDiffer(TObjId a, TObjId b) { return !ObjIdEqual(a, b); }
constexpr bool IsNilObjId(TObjId id) { return id == 0; }
constexpr bool IsObjId(TObjId id) { return id != 0; }

// The same 32 bits as a signed integer and back.
constexpr std::int32_t ObjIdToInt(TObjId id) { return static_cast<std::int32_t>(id); }
constexpr TObjId IntToObjId(std::int32_t n) { return static_cast<TObjId>(n); }

// "(" page "," cell ")" in decimal, e.g. "(3,1310)"; the kernel's routine.
using kernel::ObjIdToText;

// ---- Text blocks ------------------------------------------------------------------------------

// A text block: the lines joined by CR LF (none after the last line) and one final zero byte.
// Its size counts the zero byte, so an empty block holds exactly that byte.
using TTextBlock = std::vector<char>;

// Joins the lines into a new block. A line holding a zero byte raises QXB_Error "#0 detected"
// before anything is built. No lines give the one-byte block.
TTextBlock StringsToPChar(const std::vector<std::string>& lines);

// Splits the first len bytes of buf into lines: a line ends at each LF and at the first zero byte,
// which also ends the block; CR bytes are dropped. Bytes after the last LF that no zero byte
// within len follows form no line. A one-byte block holding zero gives no lines.
std::vector<std::string> PCharToStrings(const char* buf, std::size_t len);

// ---- Keyed string coders ----------------------------------------------------------------------
//
// Obfuscation of the stored text of a coded base with the base's keyword: it keeps text from being
// read off the file by eye. It is not encryption and gives no integrity: the same key and position
// always give the same shift, and a wrong key decodes silently to other text.
//
// Format (frozen: bases coded by it are read back only by the same coding). Let K be the key cut
// to its first 255 bytes, L its length, i the 0-based position of a byte in the coded text:
//
//   shift(i) = (K[i mod L] + 31*i + 7*L + 101) mod 256
//
//   coder           byte b          coded byte                            range kept
//   Short, Block    0..255          (b + shift(i)) mod 256                0..255
//   Long            0               0                                     0
//                   1..255          1 + (b - 1 + shift(i)) mod 255        1..255
//   Printable       0..31           b                                     0..31
//                   32..255         32 + (b - 32 + shift(i)) mod 224      32..255
//
// Decoding subtracts the same shift in the same range. Every coder keeps the length; an empty key
// or an empty text leaves the text unchanged. The long coder never turns a non-zero byte into zero,
// because a coded long string is read back up to its first zero byte.

// Short strings and the date text (callers hold at most 255 characters).
std::string EncodeShortStr(std::string_view src, std::string_view key);
std::string DecodeShortStr(std::string_view src, std::string_view key);

// Long strings.
std::string EncodeLongStr(std::string_view src, std::string_view key);
std::string DecodeLongStr(std::string_view src, std::string_view key);

// Short texts kept free of control characters: bytes below 32 stay as they are.
std::string EncodePrintableStr(std::string_view src, std::string_view key);
std::string DecodePrintableStr(std::string_view src, std::string_view key);

// A byte block coded in place (memo records, coded whole).
void EncodeBlock(void* buf, std::size_t len, std::string_view key);
void DecodeBlock(void* buf, std::size_t len, std::string_view key);

}  // namespace core
