// Text writers: indented, line-wrapped output of model text, layout files and generated
// sources. Core layer. The base class does indentation and wrapping; the file writer and the
// string-list writer receive the finished pieces.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Input/output error of the run time: a write to (or read back of) a text file failed.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Characters after which a long piece may be cut; the character stays at the end of the line.
inline constexpr std::string_view kWrapChars = " ()*+,-/;[]";

class TTextWriter {
 public:
  TTextWriter() = default;  // Width 12000, Indent 0, Column 0, enabled
  virtual ~TTextWriter() = default;
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  // Moves everything written so far into Dest (nothing in the base).
  virtual void FlushTo(TTextWriter& dest);
  // Appends S to the current output line (nothing in the base).
  virtual void PutStr(std::string_view s);
  // Appends S and ends the output line (nothing in the base).
  virtual void PutLine(std::string_view s);

  // One level deeper (2 blanks) while Indent < Width - 2; answers the level, Indent / 2.
  std::int32_t IncIndent();
  // One level back while Indent >= 2; answers the level.
  std::int32_t DecIndent();
  // At column 0, Indent blanks, one PutStr each (see SetBlankTarget); Column := Indent.
  void WriteIndent();
  // The wrapping write: a piece that does not fit ends a line that already holds text; a piece
  // longer than the room is cut after the last wrap character among its first Width - Indent
  // characters (after Width characters when there is none), and the rest is written again,
  // indented alike.
  void Write(std::string_view s);
  void WriteLn(std::string_view s);                        // Write then NewLine
  void NewLine();                                          // PutLine("") and Column 0
  void WriteLines(const std::vector<std::string>* lines);  // WriteLn of each; nothing for nullptr

  std::int32_t Width() const { return width_; }
  void SetWidth(std::int32_t width) { width_ = width; }
  std::int32_t Indent() const { return indent_; }
  std::int32_t Column() const { return column_; }
  bool Enabled() const { return enabled_; }
  // A disabled writer ignores Write, WriteLn and NewLine.
  void SetEnabled(bool enabled) { enabled_ = enabled; }

 protected:
  // For a final writer whose PutStr only appends to `text`: the indentation's blanks go there
  // at once instead of one call each, which ends in the same text.
  void SetBlankTarget(std::string* text) { blankTarget_ = text; }

 private:
  std::string* blankTarget_ = nullptr;
  std::int32_t width_ = 12000;  // line width in characters
  std::int32_t indent_ = 0;     // current indentation in blanks, always even
  std::int32_t column_ = 0;     // characters already on the current output line
  bool enabled_ = true;
};

// Writes to a text file, each line ended by CR LF (the line end every reader of the system's
// text expects).
class TFileTextWriter : public TTextWriter {
 public:
  // An empty name gives a disabled writer that writes nothing; otherwise the file is created
  // (rewritten). nullptr when it cannot be created.
  static std::unique_ptr<TFileTextWriter> Create(const std::string& fileName);

  // Closes the file, passes its lines to Dest.WriteLn, and starts the file again empty.
  void FlushTo(TTextWriter& dest) override;
  void PutStr(std::string_view s) override;
  void PutLine(std::string_view s) override;

  const std::string& FileName() const { return fileName_; }

 private:
  TFileTextWriter() = default;
  void Check();  // EInOutError after a failed write

  std::string fileName_;
  std::ofstream file_;
};

// Writes into one text held in memory, each line ended by CR LF as in a file, the line in progress
// without an end: what a file writer would leave on disk, built without a string per line.
class TBufferTextWriter final : public TTextWriter {
 public:
  TBufferTextWriter() { SetBlankTarget(&text_); }

  // Passes each line of the text to Dest.WriteLn (a last line without an end too, when it holds
  // text), then empties the text: as a file writer passes back its file.
  void FlushTo(TTextWriter& dest) override;
  void PutStr(std::string_view s) override;
  void PutLine(std::string_view s) override;

  const std::string& Text() const { return text_; }
  // Room for this many bytes at once.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
};

// Writes into a list of lines. The list always ends with the line in progress, so after the
// last line end it holds one empty line.
class TStringsTextWriter : public TTextWriter {
 public:
  // Writes into Lines (not owned; it must outlive the writer); nullptr: a list of its own.
  explicit TStringsTextWriter(std::vector<std::string>* lines = nullptr);

  // Passes every line of the list to Dest.WriteLn, then empties the list.
  void FlushTo(TTextWriter& dest) override;
  void PutStr(std::string_view s) override;
  void PutLine(std::string_view s) override;

  std::vector<std::string>& Lines() { return *lines_; }
  bool OwnsLines() const { return ownLines_ != nullptr; }

 private:
  std::unique_ptr<std::vector<std::string>> ownLines_;
  std::vector<std::string>* lines_;
};

}  // namespace core
