// Text writers. Core layer.
#include "core/util/qx_txtwr.h"

#include <algorithm>
#include <iterator>

namespace core {

namespace {

// Writes each line of `text` to `dest`. Lines end with CR LF (LF alone also ends one); a last line
// without an end counts as well.
void WriteLinesOf(std::string_view text, TTextWriter& dest) {
  std::size_t start = 0;
  // A line end at the very end of the text leaves start at the size, so no extra empty line is
  // written.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    // The destination adds its own line end, so a CR left here would be doubled.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    dest.WriteLn(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

// ---- TTextWriter ------------------------------------------------------------------------------

void TTextWriter::FlushTo(TTextWriter&) {}
// The base class discards its output; a writer that stores text overrides these steps.
void TTextWriter::PutStr(std::string_view) {}
void TTextWriter::PutLine(std::string_view) {}

std::int32_t TTextWriter::IncIndent() {
  // Indents in steps of two and stops while the indentation is still below the width: at width 80
  // it goes no further than 78. The result is the level, not the column.
  if (indent_ < width_ - 2) indent_ += 2;
  return indent_ / 2;
}

std::int32_t TTextWriter::DecIndent() {
  if (indent_ >= 2) indent_ -= 2;
  return indent_ / 2;
}

void TTextWriter::WriteIndent() {
  // Blanks are due only at the start of a line, so repeated calls within a line do nothing.
  if (column_ != 0) return;
  if (blankTarget_ != nullptr) {
    // A negative count would turn into a huge size, hence the lower bound of 0.
    blankTarget_->append(static_cast<std::size_t>(std::max<std::int32_t>(indent_, 0)), ' ');
  } else {
    for (std::int32_t i = 0; i < indent_; ++i) PutStr(" ");
  }
  column_ = indent_;
}

// Writes text at the current column, indenting new lines and wrapping at the width. Every cut
// removes at least one character, so the loop ends.
void TTextWriter::Write(std::string_view s) {
  if (!enabled_) return;
  // Each turn writes what fits or cuts one line off S; the rest goes round again, indented.
  for (;;) {
    // Taken before the indentation is written: 0 means that the line was still untouched and needs
    // no break first.
    const std::int32_t oldColumn = column_;
    WriteIndent();
    const auto length = static_cast<std::int64_t>(s.size());
    // Text may fill the line up to the width exactly. An empty text ends the loop even when the
    // indentation alone exceeds the width, and at a line start it still writes the indentation.
    if (column_ + length <= width_ || length == 0) {  // nothing left always "fits"
      PutStr(s);
      column_ += static_cast<std::int32_t>(length);
      return;
    }
    // Text that does not fit behind earlier text moves to a new line before it is cut. With width
    // 20, indentation 4 and column 15, ten characters go to the next line, where 4 + 10 fits, and
    // the next turn writes them whole.
    if (oldColumn > 0) {
      PutLine("");
      column_ = 0;
      WriteIndent();
    }
    if (column_ + length >= width_) {
      // The space behind the indentation, held within 0 and the text length because the width may
      // be smaller than the indentation.
      const std::size_t room =
          static_cast<std::size_t>(std::clamp<std::int64_t>(width_ - indent_, 0, length));
      // The break comes after the last wrap character that fits, so this character stays at the
      // end of the line.
      const std::size_t wrap = s.substr(0, room).find_last_of(kWrapChars);
      std::int64_t cut =
          wrap != std::string_view::npos ? static_cast<std::int64_t>(wrap) + 1 : width_;
      // At least one character per line, so that a width at or below the indentation still ends.
      cut = std::clamp<std::int64_t>(cut, 1, length);
      PutLine(s.substr(0, static_cast<std::size_t>(cut)));
      s.remove_prefix(static_cast<std::size_t>(cut));
      // Makes the next turn indent the rest.
      column_ = 0;
    }
  }
}

void TTextWriter::WriteLn(std::string_view s) {
  if (!enabled_) return;
  // Goes through Write even for an empty text, so an empty line carries its indentation; NewLine
  // alone adds none.
  Write(s);
  NewLine();
}

void TTextWriter::NewLine() {
  if (!enabled_) return;
  PutLine("");
  column_ = 0;
}

void TTextWriter::WriteLines(const std::vector<std::string>* lines) {
  if (lines == nullptr) return;
  for (const std::string& line : *lines) WriteLn(line);
}

// ---- TFileTextWriter --------------------------------------------------------------------------

std::unique_ptr<TFileTextWriter> TFileTextWriter::Create(const std::string& fileName) {
  std::unique_ptr<TFileTextWriter> writer(new TFileTextWriter);
  writer->fileName_ = fileName;
  // No name gives a disabled writer, while a file that cannot be opened gives null, so callers
  // must test for null.
  if (fileName.empty()) {
    writer->SetEnabled(false);
    return writer;
  }
  // Binary mode keeps the CR LF from PutLine as written on systems that translate line ends.
  writer->file_.open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!writer->file_.is_open()) return nullptr;
  return writer;
}

void TFileTextWriter::Check() {
  // A stream stays failed after an error, so one check covers all writes before it.
  if (!file_) throw EInOutError("Error writing " + fileName_);
}

void TFileTextWriter::PutStr(std::string_view s) {
  if (!file_.is_open()) return;
  file_.write(s.data(), static_cast<std::streamsize>(s.size()));
  Check();
}

void TFileTextWriter::PutLine(std::string_view s) {
  if (!file_.is_open()) return;
  file_.write(s.data(), static_cast<std::streamsize>(s.size()));
  file_.write("\r\n", 2);
  Check();
}

// Moves the file's text to dest: close, read back, write, then start the file afresh.
void TFileTextWriter::FlushTo(TTextWriter& dest) {
  if (!Enabled() || !file_.is_open()) return;
  // Closing brings the buffered text into the file before it is read, and reports late write
  // errors through fail().
  file_.close();
  if (file_.fail()) throw EInOutError("Error writing " + fileName_);
  std::ifstream in(fileName_, std::ios::in | std::ios::binary);
  if (!in) throw EInOutError("Error reading " + fileName_);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError("Error reading " + fileName_);
  WriteLinesOf(text, dest);
  // Truncates only after dest has taken all lines, so an exception from dest leaves the text in
  // the file.
  file_.open(fileName_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_.is_open()) throw EInOutError("Error writing " + fileName_);
}

// ---- TBufferTextWriter ------------------------------------------------------------------------

void TBufferTextWriter::PutStr(std::string_view s) {
  text_.append(s.data(), s.size());
}

void TBufferTextWriter::PutLine(std::string_view s) {
  if (!s.empty()) text_.append(s.data(), s.size());
  text_.push_back('\r');
  text_.push_back('\n');
}

void TBufferTextWriter::FlushTo(TTextWriter& dest) {
  // A disabled writer keeps its text instead of passing it on.
  if (!Enabled()) return;
  // Taken out first, so that a destination that is this writer starts from an empty text.
  const std::string text = std::move(text_);
  // Moving does not guarantee an empty source, so it is cleared before the lines are written.
  text_.clear();
  WriteLinesOf(text, dest);
}

// ---- TStringsTextWriter -----------------------------------------------------------------------

TStringsTextWriter::TStringsTextWriter(std::vector<std::string>* lines) : lines_(lines) {
  // Without a list the writer makes and owns one; a list passed in stays the caller's and must
  // outlive the writer.
  if (lines_ == nullptr) {
    ownLines_ = std::make_unique<std::vector<std::string>>();
    lines_ = ownLines_.get();
  }
}

void TStringsTextWriter::PutStr(std::string_view s) {
  // The last element is the line being written, so an empty list first needs one.
  if (lines_->empty()) lines_->emplace_back();
  lines_->back().append(s);
}

void TStringsTextWriter::PutLine(std::string_view s) {
  PutStr(s);
  // Opens the next line, so that later text does not join the finished one: after "a" the list is
  // "a", "".
  lines_->emplace_back();
}

void TStringsTextWriter::FlushTo(TTextWriter& dest) {
  if (!Enabled()) return;
  for (const std::string& line : *lines_) dest.WriteLn(line);
  // Also empties a list that the caller passed in.
  lines_->clear();
}

}  // namespace core
