// General routines: child programs, name=value lines, "|"-ended item lists, text pieces and point
// text. Core library. The file and folder routines are in qx_rout_files.cpp.
#include "core/util/qx_rout.h"

namespace core {

// ---- Processes ----------------------------------------------------------------------------------

void ExecAndWait(const std::vector<std::string>& args, bool& started, int& exitCode) {
  platform::TChildProcess child;
  const int error = platform::SpawnProcess(args, child);
  // Set first, because it decides what exitCode means: the child's exit code or the system error.
  started = error == 0;
  exitCode = started ? child.Wait() : error;
}

void RunAndWait(const std::vector<std::string>& args, bool& started, int& exitCode) {
  ExecAndWait(args, started, exitCode);
}

bool ExecNoWait(const std::vector<std::string>& args, platform::TChildProcess& child, int& error) {
  error = platform::SpawnProcess(args, child);
  return error == 0;
}

std::string QuoteIfSpaced(std::string_view s) {
  // Only the blank counts; a tab brings no quotes, and quotes inside S are not escaped.
  if (s.find(' ') == std::string_view::npos) return std::string(s);
  std::string r;
  r.reserve(s.size() + 2);
  r += '"';
  r += s;
  r += '"';
  return r;
}

std::string BuildCommandLine(const std::vector<std::string>& args) {
  std::string r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      // The program name is copied unquoted even when it holds a blank. An empty vector gives an
      // empty text.
      r = args[0];
    } else {
      r += ' ';
      r += QuoteIfSpaced(args[i]);
    }
  }
  return r;
}

// ---- Name=value lines and "|"-ended items -------------------------------------------------------

namespace {

// The text after the first "=" of a line, and whether the line has one.
bool ValueOfLine(std::string_view line, std::string_view& value) {
  // Later "=" signs belong to the value: "a=b=c" gives "b=c", and "a=" gives an empty value and
  // true. The value is a view into the line and is valid only as long as the line is unchanged.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  value = line.substr(eq + 1);
  return true;
}

// Delphi's Trim: characters up to the blank (control characters included) are cut at both ends.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view s) {
  // b and e bound the part that is kept. In a text of blanks only, b reaches e and the result is
  // empty.
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

bool ListHasValue(const std::vector<std::string>& list, std::string_view value) {
  for (const std::string& line : list) {
    std::string_view v;
    // A line without "=" does not match even when an empty value is sought.
    if (ValueOfLine(line, v) && v == value) return true;
  }
  return false;
}

void ReplaceBarItem(std::string& list, std::string_view oldItem, std::string_view newItem) {
  std::string rebuilt;
  bool matched = false;
  std::size_t start = 0;
  for (std::size_t bar = list.find('|'); bar != std::string::npos; bar = list.find('|', start)) {
    // A view into list, which is why list is not changed before the loop is over.
    const std::string_view item = std::string_view(list).substr(start, bar - start);
    if (item == oldItem) {
      // The new item is not scanned again, so it may contain oldItem or a "|" without being
      // replaced twice.
      rebuilt += newItem;
      matched = true;
    } else {
      rebuilt += item;
    }
    rebuilt += '|';
    start = bar + 1;
  }
  // With "a" to "x", "a|b|a" becomes "x|b|a", while a lone "a" has no ended item and stays.
  if (!matched) return;
  rebuilt.append(list, start, std::string::npos);  // the unterminated tail stays
  list = std::move(rebuilt);
}

void ReplaceListValue(std::vector<std::string>& list, std::string_view oldValue,
                      std::string_view newValue) {
  for (std::string& line : list) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value == oldValue) {
      // A value that is equal as a whole is replaced even without a closing "|".
      line.replace(eq + 1, std::string::npos, newValue);
    } else if (!oldValue.empty() && value.find(oldValue) != std::string::npos) {
      // Containing the text is only a first filter, as ReplaceBarItem compares whole items:
      // "ab|c|" is unchanged for "b". An empty oldValue is kept out because it is found in every
      // text and would fill empty items.
      ReplaceBarItem(value, oldValue, newValue);
      line.replace(eq + 1, std::string::npos, value);
    }
  }
}

std::string CutToken(std::string& s, std::string_view delim) {
  // An empty delimiter would be found at 0 and cut nothing, so a loop that runs until S is empty
  // would not end.
  const std::size_t at = delim.empty() ? std::string::npos : s.find(delim);
  std::string token;
  if (at == std::string::npos) {
    token = std::move(s);
    // A moved-from string has no defined content, so it is emptied explicitly.
    s.clear();
  } else {
    token = s.substr(0, at);
    // "a;" and "a" both leave S empty, so the caller cannot tell whether a delimiter ended the
    // last token.
    s.erase(0, at + delim.size());
  }
  return token;
}

std::vector<std::string> SplitText(std::string_view s, std::string_view delims) {
  std::vector<std::string> pieces;
  if (s.empty()) return pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (delims.find(s[i]) != std::string_view::npos) {
      pieces.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  // After a closing delimiter start equals the size, which substr accepts, giving the empty last
  // piece: "a; b;" yields "a", "b" and "".
  pieces.push_back(Trim(s.substr(start)));
  return pieces;
}

std::string RemoveBlanks(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    // Tabs and other control characters stay, unlike in Trim.
    if (c != ' ') r += c;
  }
  return r;
}

int LastDelimiter(std::string_view delims, std::string_view s) {
  const std::size_t at = s.find_last_of(delims);
  // Shifted by one so that 0 can mean none: for "/." in "a/b.c" the index 3 becomes 4.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// ---- Numbers and points -------------------------------------------------------------------------

std::string PointToText(int x, int y) {
  return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

}  // namespace core
