// The word splitter of the small containers (the other containers live in the header).
// Core library.
#include "core/store/qx_obj.h"

namespace core {

namespace {

bool IsBlank(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

}  // namespace

TCharArrayParser::TCharArrayParser(const TDelims& delims) : delims_(delims) {}

TCharArrayParser::TCharArrayParser(std::string_view delims) {
  for (char c : delims) delims_.set(static_cast<unsigned char>(c));
}

void TCharArrayParser::SetText(const char* p) {
  static const char kEmpty[] = "";
  text_ = p != nullptr ? p : kEmpty;
  position_ = 0;
  wordStart_ = 0;
  onDelim_ = false;
  atEnd_ = At(0) == 0;
}

void TCharArrayParser::SkipBlanks() {
  while (IsBlank(At(position_))) ++position_;
}

void TCharArrayParser::NextWord(std::string& w) {
  w.clear();
  if (atEnd_) return;
  // Invariant: the character at position_ is not #0 here (atEnd_ would hold), so each step below
  // that passes a character moves on.
  SkipBlanks();
  if (onDelim_ && At(position_) != 0 && delims_.test(At(position_))) {
    ++position_;
    SkipBlanks();
  }
  wordStart_ = position_;
  while (At(position_) != 0 && !delims_.test(At(position_))) ++position_;
  atEnd_ = At(position_) == 0;
  onDelim_ = !atEnd_;
  w.assign(text_ + wordStart_, static_cast<std::size_t>(position_ - wordStart_));
}

std::string TCharArrayParser::NextWord() {
  std::string w;
  NextWord(w);
  return w;
}

}  // namespace core
