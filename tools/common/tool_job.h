// What the jobs of both store tools share: the exit codes, the start and pipeline errors, the
// reading of one switch of the command line, and the opening of a source base read-only with its
// project root. Tools layer, free of Qt.
#pragma once

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/store/qxbsys.h"
#include "tools/check/qxcheck.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"

namespace tools {

inline constexpr const char* kMsgInvalidParameter = "Invalid parameter";
inline constexpr const char* kExolName = "__EXOL";

// Exit codes of the programs.
enum class TExitCode : int { Success = 0, Error = 1, Cancelled = 2 };

// A failure while a tool starts, with the text it shows.
class TInitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A failure inside a pipeline with a text of its own.
class TCopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument cut into its switch letter and its value (trimmed of blanks). An argument whose
// prefix is neither "-" nor "/" is shown as kMsgInvalidParameter and still read; TInitError for
// an argument of one character. Empty arguments give letter 0.
struct TSwitch {
  char Letter = 0;
  std::string Value;
};
TSwitch ReadSwitch(const std::string& arg, TToolUi& ui);

// A keyword switch: "-" reads the keyword from standard input later, anything else is the keyword.
void ReadKeySwitch(const std::string& value, std::string& key, bool& fromInput);

// The overall gauge of a job: set only when its whole percentage (rounded half to even) changes.
class TResultGauge {
 public:
  explicit TResultGauge(TToolUi& ui) : ui_(ui) {}
  // The next Step sets the gauge whatever its percentage.
  void Restart() { lastPercent_ = -1; }
  // True when the gauge was set, so that the caller lets messages through.
  bool Step(int position, int maximum);

 private:
  TToolUi& ui_;
  int lastPercent_ = -1;  // the percentage last shown; -1 for none
};

// True for an existing regular file.
bool IsFile(const std::string& path);
// Removes `path` when it exists; errors are ignored.
void RemoveFileQuietly(const std::string& path) noexcept;

// A base held for a tool's whole run, from before it is read until the file that replaces it has
// been renamed into place. A base the tool only reads (a source) is held read-only: nothing is
// written into it or beside it, and an undo file that a crashed writer left beside it is read
// with it (the tool reads the last save), never applied to the file nor removed. A base the tool
// replaces (a destination) is opened for writing: such an undo file is applied first, as any
// writable open does. Either way the file's lock keeps every other program from opening it for
// writing until Release, and an undo file that cannot be this base's is refused with the base.
// The hold makes no undo file of its own. Bases of the tool opened on the same path join the held
// one (OpenHeld).
class TBaseHold {
 public:
  TBaseHold() = default;
  ~TBaseHold() { Release(); }
  TBaseHold(const TBaseHold&) = delete;
  TBaseHold& operator=(const TBaseHold&) = delete;

  // False when the kernel cannot open the file (`onlyRead`: for reading, else for writing);
  // `inUse` then tells whether another program holds it, and Cause() why it was refused. A file
  // this process may not write is held read-only instead when no undo file stands beside it.
  bool Open(const std::string& path, bool& inUse, bool onlyRead);
  void Release() noexcept;
  bool IsOpen() const { return base_ >= 0; }
  // Whether the held base's strings are coded.
  bool Coded() const;
  // Why the last Open failed, in words (OpenCauseInWords); empty after a success.
  const std::string& Cause() const { return cause_; }

 private:
  std::int32_t base_ = -1;
  std::int32_t user_ = -1;
  std::string cause_;
};

// A read-only base of the tool on a held file (TBaseHold): its changes are refused by the client
// layer; null when it cannot be opened, with the failure's text in `why` (when given).
std::unique_ptr<TToolBase> OpenHeld(const std::string& path, const std::string& keyWord,
                                    std::string* why = nullptr);

// Why the kernel refused to open `path`, in words, for the tool's own message to be followed by:
// the text of the message box the kernel showed on the way (an undo file that cannot be applied),
// else what the file shows (its size no whole number of pages, an empty file) or the system's
// words for `err` (the errno OpenQXBase left).
std::string OpenCauseInWords(const std::string& path, int err, const std::string& boxText);

// The system's words for the error number `code`; a full disk (ENOSPC, EDQUOT) is said to be one.
std::string SystemErrorWords(int code);

// The tool's own message followed by a cause in words, when there is one: "<message>: <cause>".
std::string WithCause(const std::string& message, const std::string& cause);
// `message` for a path argument that names no file: with ": <path> is a folder" when it names a
// folder.
std::string WithFolder(const std::string& message, const std::string& path);

// Whether two paths name one file (the same path, another spelling, a link or a hard link).
bool SameFile(const std::string& a, const std::string& b);
// The file a path stands for: the target of a symbolic link, the path itself otherwise.
std::string LinkTarget(const std::string& path);
// The undo file the kernel keeps beside a base opened for writing.
std::string UndoFileOf(const std::string& path);

// Whether the keyword reads the base's names: in a base with coded strings, every class and field
// name of the dictionary, read with the keyword, must be a name (letters, digits, "_" and ".", not
// starting with a digit). A wrong keyword turns them into other bytes.
bool KeyWordReadsNames(TToolBase& base, core::TPRJ& project);

// The cells of the base file `path` that are neither records, continuations nor free (flags or a
// record type no cell of this format has), in words: "N cells from (p,c) are neither records,
// continuations nor free: the base is damaged there, and a copy would lose the records that lay
// there"; empty when there are none or the file cannot be read (its open tells that). The file
// as it lies is read: pages an undo file beside it restores are pages this engine wrote.
std::string CellsOfNoKind(const std::string& path);

// The text of a failure for the user: the exception's own, with the cause in words after it: the
// system's words for an error number at its end ("... error 27" gains " (File too large)"), what a
// kernel error says of the record it names ("qxb_Error 71 at (21,4)" gains ": the record at (21,4)
// is damaged: its cells are of another record type than its head"), and what a remap of an id
// past the base's end ("List index out of bounds (N)") or an external reference read as another
// record ("ExtObjReading") tells of the source.
std::string FailureText(const std::exception& e);

// A write past the file size limit fails with an error instead of ending the process.
void IgnoreFileSizeSignal();

// Opens `path` read-only in system mode with `keyWord`; null when the kernel refuses it.
std::unique_ptr<TToolBase> OpenReadOnly(const std::string& path, const std::string& keyWord);

// A name for a tool's work file beside `path`: `path` + `suffix`, unless that name (with what the
// kernel appends to a base's name: its undo file, a copy's unique work name) would be longer than a
// file name may be;
// then the file name is cut and a short tag of the whole name takes the place of its end, so
// that a base with a long name can still be worked on.
std::string WorkFileName(const std::string& path, const std::string& suffix);

// What keeps a check's base from being taken as sound, in words: its first problem (and how many
// more there are), or why it was not taken as sound though no damage was found.
std::string CheckFailure(const TCheckReport& report);

// The project root of an open base; TInitError `message` when it has none or it cannot be read,
// with the cause (the root cell's field, or the read that failed) after it.
core::TQXBPtr<core::TPRJ> LoadProject(TToolBase& base, const char* message);

// The keyword of a switch value: "-" reads one line of `input` (TInitError `message` when there
// is none), anything else is the keyword itself.
std::string KeyWordOf(const std::string& value, std::istream& input, const char* message);

}  // namespace tools
