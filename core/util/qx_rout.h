// General routines used across the system: running child programs, file and folder chores, list
// utilities, editing of name=value lines and "|"-ended item lists, small number and point helpers.
// Core library. Nothing here keeps state between calls. Paths use "/" as the folder separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/qx_date.h"
#include "platform/process.h"

namespace core {

// ---- Processes ----------------------------------------------------------------------------------
//
// A program is started from an argument vector: args[0] is the program (looked up in PATH when it
// holds no "/"), every further element reaches the child as one argument, blanks and quotes
// included. No shell is involved. The child gets the caller's environment and current folder.
// These routines never throw.

// Starts the program and waits without time-out for it to end. Started: the process was created;
// then ExitCode is its exit code (128 + the signal number when a signal ended it, -1 when its end
// could not be collected). Not started: ExitCode is the system error code (ENOENT for a missing
// program). Safe to call from several threads at once.
void ExecAndWait(const std::vector<std::string>& args, bool& started, int& exitCode);
// The same routine under the name the shell uses.
void RunAndWait(const std::vector<std::string>& args, bool& started, int& exitCode);

// Starts the program without waiting. True: `child` holds the running process (the caller waits for
// or ends it). False: `error` is the system error code and `child` is empty.
bool ExecNoWait(const std::vector<std::string>& args, platform::TChildProcess& child, int& error);

// Display text only (messages, logs): S in double quotes when it holds a blank, else S.
std::string QuoteIfSpaced(std::string_view s);
// Display text only: args[0], then each further argument through QuoteIfSpaced, joined by blanks.
std::string BuildCommandLine(const std::vector<std::string>& args);

// ---- Files and folders --------------------------------------------------------------------------

// Copies Src over Dest. Answers 0, or the system error code.
std::uint32_t CopyFileTo(const std::string& src, const std::string& dest);
// True when Dir names an existing folder. The current folder is never changed.
bool DirExists(const std::string& dir);
// The file-name part of Path cut before its first ".": "/p/model.old.qxb" gives "model".
std::string FileBaseName(std::string_view path);
// Path up to and including its last "/"; empty when it has none.
std::string ExtractDirPart(std::string_view path);
// Makes Dir, its missing parents first; one trailing "/" is ignored. True when Dir exists at the
// end (also when it existed before); false when a folder cannot be made.
bool ForceDirs(const std::string& dir);
// The user's private folder for temporary files (shared by this user's programs, closed to everyone
// else), without a trailing "/"; empty when none could be made.
std::string GetTempDir();
// True when FileName is a file that can be opened and locked exclusively at this moment (no open
// base holds it); it is closed again at once. False also when it does not exist.
bool FileNotInUse(const std::string& fileName);
// Sets the file's modification time to D (local time) under an exclusive lock. False when the file
// cannot be opened or locked.
bool SetFileDateTime(const std::string& fileName, TDateTime d);
// Deletes every regular file of Dir whose name matches Mask ("*" any run, "?" one character) and
// whose size is above 0. Failures are not reported.
void DeleteFilesIn(const std::string& dir, std::string_view mask);
// Copies every such file of SrcDir into DestDir under its name, overwriting. Failures are not
// reported.
void CopyFilesTo(const std::string& srcDir, const std::string& destDir, std::string_view mask);
// The path itself: there is no separate short form of a path here.
std::string ShortPathName(std::string_view path);

// ---- Lists of owned objects ---------------------------------------------------------------------
//
// Lists hold owning handles (std::unique_ptr, or the reference-holding pointer of persistent
// objects): removing an entry frees or releases its object. A null list is allowed where it says
// so.

// Frees every item; the emptied list stays. Nothing for a null list.
template <class Ptr>
void FreeObjectList(std::vector<Ptr>* list) {
  if (list != nullptr) list->clear();
}

// When both lists exist: appends every non-null item of Src to Dest and empties Src.
template <class Ptr>
void TransferListItems(std::vector<Ptr>* dest, std::vector<Ptr>* src) {
  if (dest == nullptr || src == nullptr) return;
  for (Ptr& item : *src) {
    if (item != nullptr) dest->push_back(std::move(item));
  }
  src->clear();
}

// When both lists exist: appends every non-null item of Src to Dest and frees the Src list itself.
template <class Ptr>
void MoveListItems(std::vector<Ptr>* dest, std::unique_ptr<std::vector<Ptr>>& src) {
  if (dest == nullptr || src == nullptr) return;
  TransferListItems(dest, src.get());
  src.reset();
}

// ---- Name=value lines and "|"-ended items -------------------------------------------------------

// True when some line holds a "=" and the text after its first "=" equals Value exactly.
bool ListHasValue(const std::vector<std::string>& list, std::string_view value);
// List is a run of items each ended by "|"; every item equal to OldItem becomes NewItem. Text after
// the last "|" is no item and is kept as it is. Nothing changes when no item matches.
void ReplaceBarItem(std::string& list, std::string_view oldItem, std::string_view newItem);
// For each line with a "=": a value (text after the first "=") equal to OldValue becomes NewValue;
// otherwise a value that contains OldValue gets ReplaceBarItem.
void ReplaceListValue(std::vector<std::string>& list, std::string_view oldValue,
                      std::string_view newValue);
// Answers S up to the first Delim, and S loses that token and the delimiter. Without Delim in S (or
// with an empty Delim) the token is all of S and S becomes empty.
std::string CutToken(std::string& s, std::string_view delim);
// The pieces of S between any of the characters of Delims, each trimmed of blanks and control
// characters; the piece after the last delimiter is kept even when empty. Empty S: no pieces.
std::vector<std::string> SplitText(std::string_view s, std::string_view delims);
// S without its blanks.
std::string RemoveBlanks(std::string_view s);
// The 1-based position of the last character of S that is in Delims; 0 when there is none.
int LastDelimiter(std::string_view delims, std::string_view s);

// ---- Numbers and points -------------------------------------------------------------------------

// A point and a rectangle in window coordinates (pixels, y downwards).
struct TPoint {
  int X = 0;  // horizontal, pixels
  int Y = 0;  // vertical, pixels
};
struct TRect {
  int Left = 0;    // smallest x, pixels
  int Top = 0;     // smallest y, pixels
  int Right = 0;   // largest x, pixels
  int Bottom = 0;  // largest y, pixels
};

// 1, 0 or -1.
template <class T>
constexpr int SignOf(T x) {
  return x > T(0) ? 1 : (x < T(0) ? -1 : 0);
}
template <class T>
constexpr T MinOf(T a, T b) {
  return b < a ? b : a;
}
template <class T>
constexpr T MaxOf(T a, T b) {
  return a < b ? b : a;
}

// "(" X "," Y ")" in decimal.
std::string PointToText(int x, int y);
// True when P lies in R, its edges included.
constexpr bool PointInRect(TPoint p, TRect r) {
  return r.Left <= p.X && p.X <= r.Right && r.Top <= p.Y && p.Y <= r.Bottom;
}

}  // namespace core
