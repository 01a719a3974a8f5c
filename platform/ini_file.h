// Settings files of the "[section]" / "key=value" kind, as the programs keep their options in:
// project settings ("<project>.ini"), model settings ("<project>_em.ini") and the user's
// configuration file behind TRegistry. Platform layer. Text is stored as it is given (code page
// 1251 bytes), without escaping.
//
//   1. Section and key names compare without regard to letter case (ASCII and code page 1251
//      letters); the first spelling written is the one kept in the file.
//   2. A value is the text after the first "=", with blanks around it removed; nothing else is
//      interpreted. Booleans are written "1" and "0"; any integer other than 0 reads as true.
//   3. Lines that are neither a section head nor "key=value" (comments, blank lines) are kept
//      where they stand when the file is rewritten, and so are sections and keys nobody reads.
//   4. Every write rewrites the whole file atomically (WriteFileAtomically): a reader sees the old
//      file or the new one. A write that fails answers its error code and leaves the file and the
//      object's contents as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TIniFile {
 public:
  // Reads `path`; a missing or unreadable file reads as empty (LoadError tells why).
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }
  // 0 when the file was read or does not exist; else the error of reading it.
  int LoadError() const { return loadError_; }
  // Reads the file again, dropping what this object held.
  void Reload();

  // Read: `fallback` when the section or key is missing (or, for numbers, not a number).
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  std::int64_t ReadInteger(std::string_view section, std::string_view key,
                           std::int64_t fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The section names, in file order.
  std::vector<std::string> ReadSections() const;
  // The keys of a section, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;

  // Write: each call rewrites the file (invariant 4) and answers 0 or the error code.
  int WriteString(std::string_view section, std::string_view key, std::string_view value);
  int WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  int WriteBool(std::string_view section, std::string_view key, bool value);
  int DeleteKey(std::string_view section, std::string_view key);
  int EraseSection(std::string_view section);

  // Several changes as one rewrite: between BeginUpdate and EndUpdate the writes only change the
  // object; EndUpdate writes the file once and answers its error code (on failure the object
  // keeps the changes, the file is as before).
  void BeginUpdate();
  int EndUpdate();

  // The text the file holds (or would hold after the next write).
  std::string Text() const;

 private:
  struct TLine {
    std::string text;     // the line as written, without its line end
    std::string section;  // for a section head: its name; else empty
    std::string key;      // for "key=value": the key (blanks trimmed); else empty
    std::string value;    // for "key=value": the value (blanks trimmed)
    bool isSection = false;
    bool isValue = false;
  };

  void Parse(std::string_view text);
  // Index of the head of `section`, or -1.
  int FindSection(std::string_view section) const;
  // Index of the line of `key` in the section whose head is at `head`, or -1.
  int FindKey(int head, std::string_view key) const;
  // The index one past the last line of the section whose head is at `head`.
  int SectionEnd(int head) const;
  int Commit(std::vector<TLine> before);

  std::string path_;
  std::vector<TLine> lines_;
  int loadError_ = 0;
  int updateDepth_ = 0;  // open BeginUpdate calls
};

// Compares two names as invariant 1 says.
bool SameIniName(std::string_view a, std::string_view b);

}  // namespace platform
