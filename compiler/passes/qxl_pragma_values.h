// The readers of the values of layout statements (pragmas): key lists, points, rectangles, port
// sides, icon bytes and lines. Each reads from the scanner's current lexem (one is read when none
// is) and leaves the first lexem after the value current. A malformed value is "Invalid
// PRAGMA-statement"; a number that does not convert is "Internal error"; a coordinate outside
// the 16-bit range, an icon size above kMaxIconBytes and a byte value outside 0..255 are refused
// as malformed. Compiler passes, free of Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"

namespace compiler {

// The largest icon a layout statement may give.
inline constexpr std::int64_t kMaxIconBytes = 1 << 20;

// Pairs "key = value" separated by "," up to a ";" that is consumed; an empty list is ";" alone.
// A value is an identifier, a number, or "-" directly followed by a number. Anything else empties
// both lists and skips past the next ";" (false); no error is raised here. With `places`, where
// each value starts.
struct TValuePlace {
  std::int32_t Pos = 0;   // the value's first lexem's position
  std::int32_t Line = 0;  // its line
};
bool ParseNameValueList(core::TScaner& scanner, std::vector<std::string>& names,
                        std::vector<std::string>& values,
                        std::vector<TValuePlace>* places = nullptr);

// The lexem on entry (the word before the list) is skipped; then exactly X and Y.
struct TPragmaPoint {
  std::int16_t X = 0;
  std::int16_t Y = 0;
};
TPragmaPoint ParsePoint(core::TScaner& scanner);

// Exactly four pairs with the keys TOP, LEFT, HEIGHT and WIDTH (any case, in any order; a key
// given twice sets its field twice and the one not given keeps `rect`'s value).
struct TPragmaRect {
  std::int16_t Top = 0;
  std::int16_t Left = 0;
  std::int16_t Height = 0;
  std::int16_t Width = 0;
};
void ParseRect(core::TScaner& scanner, TPragmaRect& rect);

// Exactly SIDE (TOP 1, RIGHT 2, BOTTOM 3, LEFT 4) and DISP (a real with ".", the fraction of the
// side from 0 to 1: a value out of that range or not finite is malformed, reported at the value).
struct TPragmaSidePos {
  std::uint8_t Side = 0;
  double Disp = 0.0;
};
void ParseSidePos(core::TScaner& scanner, TPragmaSidePos& pos);

// "(" n ")" "[" up to n bytes "," separated "]" ";": n bytes, those not given 0.
std::vector<std::uint8_t> ParseIcon(core::TScaner& scanner);

// "[" "(" x "," y ")" { "," "(" x "," y ")" } "]" ";" with unsigned integer coordinates.
struct TPragmaLinePoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};
std::vector<TPragmaLinePoint> ParsePolyline(core::TScaner& scanner);

}  // namespace compiler
