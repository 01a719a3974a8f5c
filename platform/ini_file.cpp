// Settings files of the "[section]" / "key=value" kind.
// Platform layer.
#include "platform/ini_file.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "platform/cp1251.h"
#include "platform/file.h"

namespace platform {

namespace {

// Holds a settings file as a list of lines: reads are answered from the list, and a change alters
// it and writes the whole file out again. Reload fills lines_ through Parse, which tags section
// heads and key lines but keeps the text of every line. Lookups go through FindSection and then
// FindKey, so reads and writes agree on which line a name means. The writers hand Commit a copy of
// the list from before the change; it writes at once unless an update is open, in which case the
// outermost EndUpdate writes.
std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) { return CompareText1251(a, b) == 0; }

TIniFile::TIniFile(std::string path) : path_(std::move(path)) { Reload(); }

// Parse only appends, so the list is emptied first; a failed read therefore leaves the object
// without lines.
void TIniFile::Reload() {
  lines_.clear();
  std::string text;
  int e = ReadWholeFile(path_, text);
  loadError_ = e == ENOENT ? 0 : e;
  if (e == 0) Parse(text);
}

void TIniFile::Parse(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text, so "a=1\nb=2" gives two lines,
    // just as it does with a final line feed.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    // The carriage return is not kept, and Text ends lines with a line feed alone, so a rewrite
    // turns CRLF endings into LF.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    TLine line;
    line.text = std::string(raw);
    std::string_view t = Trim(raw);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      line.isSection = true;
      line.section = std::string(Trim(t.substr(1, t.size() - 2)));
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
      std::size_t eq = t.find('=');
      // Leading blanks are already gone from t, so eq > 0 means the key is not empty; "=x" stays
      // an untagged line, kept but not found by lookups.
      if (eq != std::string_view::npos && eq > 0) {
        line.isValue = true;
        line.key = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      }
    }
    lines_.push_back(std::move(line));
    start = next;
  }
}

// The first matching head wins: keys under a later head of the same name are not reached, although
// ReadSections lists both heads.
int TIniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isSection && SameIniName(lines_[i].section, section)) return static_cast<int>(i);
  }
  return -1;
}

// Callers rule out -1 first. For the last section the answer is the number of lines, which still
// serves as an erase or insert position.
int TIniFile::SectionEnd(int head) const {
  std::size_t i = static_cast<std::size_t>(head) + 1;
  while (i < lines_.size() && !lines_[i].isSection) ++i;
  return static_cast<int>(i);
}

int TIniFile::FindKey(int head, std::string_view key) const {
  int end = SectionEnd(head);
  for (int i = head + 1; i < end; ++i) {
    const TLine& line = lines_[static_cast<std::size_t>(i)];
    if (line.isValue && SameIniName(line.key, key)) return i;
  }
  return -1;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  int head = FindSection(section);
  int at = head < 0 ? -1 : FindKey(head, key);
  return at < 0 ? std::string(fallback) : lines_[static_cast<std::size_t>(at)].value;
}

std::int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int64_t fallback) const {
  std::string text = ReadString(section, key, "");
  std::string_view t = text;
  int base = 10;
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // The sign is taken off before the base prefix, so "-$1F" is read as 1F in base 16 and answers
  // -31.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return fallback;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // The number must fill the whole text: "12px" stops at the p and gives the fallback, not 12.
  if (ec != std::errc() || end != t.data() + t.size()) return fallback;
  std::int64_t v = static_cast<std::int64_t>(value);
  return negative ? -v : v;
}

// The fallback travels as 1 or 0, so text that is no number, such as "yes", answers the fallback
// and not false.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key,
                           double fallback) const {
  std::string text = ReadString(section, key, "");
  if (text.empty()) return fallback;
  double value = 0;
  // from_chars ignores the locale and expects a decimal point, so "1,5" stops at the comma and
  // gives the fallback.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  int head = FindSection(section);
  return head >= 0 && FindKey(head, key) >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TLine& line : lines_) {
    if (line.isSection) names.push_back(line.section);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  int head = FindSection(section);
  if (head < 0) return keys;
  int end = SectionEnd(head);
  for (int i = head + 1; i < end; ++i) {
    const TLine& line = lines_[static_cast<std::size_t>(i)];
    if (line.isValue) keys.push_back(line.key);
  }
  return keys;
}

int TIniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  std::vector<TLine> before = lines_;
  TLine entry;
  entry.isValue = true;
  entry.key = std::string(Trim(key));
  entry.value = std::string(Trim(value));
  entry.text = entry.key + "=" + entry.value;
  int head = FindSection(section);
  if (head < 0) {
    // An empty line sets the new section apart, unless the file is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(TLine{});
    TLine sectionLine;
    sectionLine.isSection = true;
    sectionLine.section = std::string(Trim(section));
    sectionLine.text = "[" + sectionLine.section + "]";
    lines_.push_back(std::move(sectionLine));
    lines_.push_back(std::move(entry));
  } else if (int at = FindKey(head, key); at >= 0) {
    TLine& line = lines_[static_cast<std::size_t>(at)];
    // The spelling already in the file stays; only the value changes, so the text is built again
    // from the old key.
    entry.key = line.key;
    entry.text = entry.key + "=" + entry.value;
    line = std::move(entry);
  } else {
    // After the section's last value, before the blank lines that separate it from the next.
    int end = SectionEnd(head);
    // With the head at 0, a value at 1, a blank at 2 and the next head at 3, insert goes from 3 to
    // 2. A comment line stops the walk too, and in an empty section it ends at head + 1.
    int insert = end;
    while (insert > head + 1 && !lines_[static_cast<std::size_t>(insert - 1)].isValue &&
           Trim(lines_[static_cast<std::size_t>(insert - 1)].text).empty()) {
      --insert;
    }
    lines_.insert(lines_.begin() + insert, std::move(entry));
  }
  return Commit(std::move(before));
}

int TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  return WriteString(section, key, std::to_string(value));
}

int TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

int TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  int head = FindSection(section);
  int at = head < 0 ? -1 : FindKey(head, key);
  // A key that is not there counts as deleted, and the file is not rewritten.
  if (at < 0) return 0;
  std::vector<TLine> before = lines_;
  lines_.erase(lines_.begin() + at);
  return Commit(std::move(before));
}

int TIniFile::EraseSection(std::string_view section) {
  int head = FindSection(section);
  if (head < 0) return 0;
  std::vector<TLine> before = lines_;
  // Comments and blank lines up to the next head go with the section.
  lines_.erase(lines_.begin() + head, lines_.begin() + SectionEnd(head));
  return Commit(std::move(before));
}

void TIniFile::BeginUpdate() {
  ++updateDepth_;
}

int TIniFile::EndUpdate() {
  // The zero test comes first so that an unmatched call cannot take the depth below 0. Of two
  // nested updates, the inner end goes from 2 to 1 and writes nothing.
  if (updateDepth_ == 0 || --updateDepth_ > 0) return 0;
  return WriteFileAtomically(path_, Text());
}

// Puts the old list back when the write fails, so object and file still agree. Inside an update
// nothing is written yet, and the copy is dropped.
int TIniFile::Commit(std::vector<TLine> before) {
  if (updateDepth_ > 0) return 0;
  int e = WriteFileAtomically(path_, Text());
  if (e != 0) lines_ = std::move(before);
  return e;
}

std::string TIniFile::Text() const {
  std::string text;
  for (const TLine& line : lines_) {
    text += line.text;
    text += '\n';
  }
  return text;
}

}  // namespace platform
