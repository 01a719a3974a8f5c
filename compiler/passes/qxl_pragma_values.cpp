// Readers of the values of layout statements.
#include "compiler/passes/qxl_pragma_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

#include "compiler/frame/file_scaner.h"
#include "compiler/frame/qxlc_messages.h"

namespace compiler {

namespace {

using core::TLexemKind;

TLexemKind Current(core::TScaner& scanner) {
  scanner.ReadLexem();
  return scanner.Lexem().Kind;
}

bool IsNumber(TLexemKind kind) { return kind == TLexemKind::lkInteger || kind == TLexemKind::lkReal; }

bool IsWord(TLexemKind kind) {
  return kind == TLexemKind::lkIdent || kind == TLexemKind::lkKeyword ||
         kind == TLexemKind::lkIdentQualified || kind == TLexemKind::lkIdentIndexed;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

void Expect(core::TScaner& scanner, TLexemKind kind) {
  if (Current(scanner) != kind) Error(msgInvalidPragma);
  scanner.NextLexem();
}

// The whole text as an integer; "Invalid PRAGMA-statement" when it is none or out of range.
std::int64_t ToInteger(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) Error(msgInvalidPragma);
  return v;
}

std::int16_t ToCoordinate(const std::string& text) {
  const std::int64_t v = ToInteger(text);
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max()) {
    Error(msgInvalidPragma);
  }
  return static_cast<std::int16_t>(v);
}

// Whether the text is written as a whole number (one too large for 64 bits counts: its range is
// refused apart).
bool IsWholeNumber(const std::string& text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  return !text.empty() && ptr == end &&
         (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// A value of a list refused at its own place in the text with `message`.
[[noreturn]] void RefuseValue(core::TScaner& scanner, const std::string& value,
                              const TValuePlace& place, const std::string& message) {
  if (auto* file = dynamic_cast<TFileScaner*>(&scanner)) {
    file->SetLexemPlace(value, place.Pos, place.Line);
  }
  throw qxlcPlacedException(message);
}

// The coordinate `value` of a list, read at `place`.
std::int16_t CoordinateAt(core::TScaner& scanner, const std::string& value,
                          const TValuePlace& place) {
  if (!IsWholeNumber(value)) RefuseValue(scanner, value, place, kMsgPragmaWholeNumber);
  return ToCoordinate(value);
}

// The number `value` of a list, read at `place`.
double RealAt(core::TScaner& scanner, const std::string& value, const TValuePlace& place) {
  double v = 0.0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, v);
  if (ec != std::errc() || ptr != end || value.empty()) {
    RefuseValue(scanner, value, place, kMsgPragmaNumber);
  }
  return v;
}

// An unsigned integer literal of 32 bits at most.
std::int64_t UnsignedLiteral(core::TScaner& scanner, std::int64_t max) {
  if (Current(scanner) != TLexemKind::lkInteger || scanner.Lexem().Text.empty() ||
      !std::isdigit(static_cast<unsigned char>(scanner.Lexem().Text[0]))) {
    Error(msgInvalidPragma);
  }
  const std::int64_t v = ToInteger(scanner.Lexem().Text);
  if (v > max) Error(msgInvalidPragma);
  scanner.NextLexem();
  return v;
}

void ReadList(core::TScaner& scanner, std::size_t count, std::vector<std::string>& names,
              std::vector<std::string>& values, std::vector<TValuePlace>* places = nullptr) {
  ParseNameValueList(scanner, names, values, places);
  if (names.size() != count) Error(msgInvalidPragma);
  for (std::string& name : names) name = Upper(name);
}

}  // namespace

bool ParseNameValueList(core::TScaner& scanner, std::vector<std::string>& names,
                        std::vector<std::string>& values, std::vector<TValuePlace>* places) {
  names.clear();
  values.clear();
  if (places != nullptr) places->clear();
  auto fail = [&] {
    names.clear();
    values.clear();
    if (places != nullptr) places->clear();
    while (Current(scanner) != TLexemKind::lkSemicolon && Current(scanner) != TLexemKind::lkEof) {
      scanner.NextLexem();
    }
    if (Current(scanner) == TLexemKind::lkSemicolon) scanner.NextLexem();
    return false;
  };
  if (Current(scanner) == TLexemKind::lkSemicolon) {
    scanner.NextLexem();
    return true;
  }
  for (;;) {
    if (!IsWord(Current(scanner))) return fail();
    const std::string key = scanner.Lexem().Text;
    scanner.NextLexem();
    if (Current(scanner) != TLexemKind::lkEqual) return fail();
    scanner.NextLexem();
    std::string value;
    const TLexemKind kind = Current(scanner);
    const TValuePlace place{scanner.Lexem().Pos, scanner.LexemLine()};
    if (IsWord(kind) || IsNumber(kind)) {
      value = scanner.Lexem().Text;
      scanner.NextLexem();
    } else if (kind == TLexemKind::lkMinus) {
      const std::int32_t signPos = scanner.Lexem().Pos;
      scanner.NextLexem();
      if (!IsNumber(Current(scanner)) || scanner.Lexem().Pos != signPos + 1) return fail();
      value = "-" + scanner.Lexem().Text;
      scanner.NextLexem();
    } else {
      return fail();
    }
    names.push_back(key);
    values.push_back(value);
    if (places != nullptr) places->push_back(place);
    if (Current(scanner) == TLexemKind::lkSemicolon) {
      scanner.NextLexem();
      return true;
    }
    if (Current(scanner) != TLexemKind::lkComma) return fail();
    scanner.NextLexem();
  }
}

TPragmaPoint ParsePoint(core::TScaner& scanner) {
  Current(scanner);
  scanner.NextLexem();  // the word before the list
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<TValuePlace> places;
  ReadList(scanner, 2, names, values, &places);
  TPragmaPoint p;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "X") {
      p.X = CoordinateAt(scanner, values[i], places[i]);
    } else if (names[i] == "Y") {
      p.Y = CoordinateAt(scanner, values[i], places[i]);
    } else {
      Error(msgInvalidPragma);
    }
  }
  return p;
}

void ParseRect(core::TScaner& scanner, TPragmaRect& rect) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<TValuePlace> places;
  ReadList(scanner, 4, names, values, &places);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::int16_t* field = names[i] == "TOP"      ? &rect.Top
                          : names[i] == "LEFT"   ? &rect.Left
                          : names[i] == "HEIGHT" ? &rect.Height
                          : names[i] == "WIDTH"  ? &rect.Width
                                                 : nullptr;
    if (field == nullptr) Error(msgInvalidPragma);
    *field = CoordinateAt(scanner, values[i], places[i]);
  }
}

void ParseSidePos(core::TScaner& scanner, TPragmaSidePos& pos) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<TValuePlace> places;
  ReadList(scanner, 2, names, values, &places);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "SIDE") {
      const std::string side = Upper(values[i]);
      if (side == "TOP") {
        pos.Side = 1;
      } else if (side == "RIGHT") {
        pos.Side = 2;
      } else if (side == "BOTTOM") {
        pos.Side = 3;
      } else if (side == "LEFT") {
        pos.Side = 4;
      } else {
        Error(msgInvalidPragma);
      }
    } else if (names[i] == "DISP") {
      pos.Disp = RealAt(scanner, values[i], places[i]);
      // Not finite, or off the side: the layout would place the port outside any coordinate.
      if (!(pos.Disp >= 0.0 && pos.Disp <= 1.0)) {
        if (auto* file = dynamic_cast<TFileScaner*>(&scanner)) {
          file->SetLexemPlace(values[i], places[i].Pos, places[i].Line);
        }
        throw qxlcPlacedException(CompilerMessage(msgInvalidPragma));
      }
    } else {
      Error(msgInvalidPragma);
    }
  }
}

std::vector<std::uint8_t> ParseIcon(core::TScaner& scanner) {
  Expect(scanner, TLexemKind::lkLParen);
  const std::int64_t n = UnsignedLiteral(scanner, kMaxIconBytes);
  Expect(scanner, TLexemKind::lkRParen);
  Expect(scanner, TLexemKind::lkLBracket);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 0);
  std::size_t count = 0;
  if (Current(scanner) != TLexemKind::lkRBracket) {
    for (;;) {
      if (count >= bytes.size()) Error(msgInvalidPragma);  // at the byte too many
      const std::int64_t b = UnsignedLiteral(scanner, 255);
      bytes[count++] = static_cast<std::uint8_t>(b);
      if (Current(scanner) != TLexemKind::lkComma) break;
      scanner.NextLexem();
    }
  }
  Expect(scanner, TLexemKind::lkRBracket);
  Expect(scanner, TLexemKind::lkSemicolon);
  return bytes;
}

std::vector<TPragmaLinePoint> ParsePolyline(core::TScaner& scanner) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  Expect(scanner, TLexemKind::lkLBracket);
  std::vector<TPragmaLinePoint> points;
  for (;;) {
    Expect(scanner, TLexemKind::lkLParen);
    TPragmaLinePoint p;
    p.X = static_cast<std::int32_t>(UnsignedLiteral(scanner, kMax));
    Expect(scanner, TLexemKind::lkComma);
    p.Y = static_cast<std::int32_t>(UnsignedLiteral(scanner, kMax));
    Expect(scanner, TLexemKind::lkRParen);
    points.push_back(p);
    if (Current(scanner) != TLexemKind::lkComma) break;
    scanner.NextLexem();
  }
  Expect(scanner, TLexemKind::lkRBracket);
  Expect(scanner, TLexemKind::lkSemicolon);
  return points;
}

}  // namespace compiler
