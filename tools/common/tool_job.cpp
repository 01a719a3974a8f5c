// What the jobs of both store tools share.
#include "tools/common/tool_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

#include "core/store/qxbfiles.h"
#include "core/store/qxbtypes.h"
#include "kernel/qxbkernc.h"
#include "kernel/qxbkernl.h"
#include "platform/file.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "platform/ui_hook.h"
#include "tools/common/prjtypes.h"
#include "tools/common/qxb_kw.h"

namespace tools {

namespace fs = std::filesystem;

TSwitch ReadSwitch(const std::string& arg, TToolUi& ui) {
  TSwitch s;
  if (arg.empty()) return s;
  if (arg.size() < 2) throw TInitError(std::string(kMsgInvalidParameter) + ": " + arg);
  if (arg[0] != '-' && arg[0] != '/') ui.ShowError(kMsgInvalidParameter);
  s.Letter = arg[1];
  const std::string rest = arg.substr(2);
  const auto b = rest.find_first_not_of(' ');
  if (b != std::string::npos) s.Value = rest.substr(b, rest.find_last_not_of(' ') - b + 1);
  return s;
}

void ReadKeySwitch(const std::string& value, std::string& key, bool& fromInput) {
  fromInput = value == "-";
  key = fromInput ? std::string() : value;
}

bool TResultGauge::Step(int position, int maximum) {
  const int percent = maximum > 0 ? static_cast<int>(std::lrint(100.0 * position / maximum)) : 0;
  if (percent == lastPercent_) return false;
  lastPercent_ = percent;
  ui_.SetGauge(TGauge::Result, position, maximum);
  return true;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

void RemoveFileQuietly(const std::string& path) noexcept {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

namespace {

// The kernel's message boxes while one open runs: each is answered as no one were there (the safe
// choice) and its text kept, to be told as the open's cause.
class TOpenBoxes {
 public:
  TOpenBoxes()
      : previous_(
            platform::SetMessageBoxHook([this](const std::string& text, const std::string&,
                                               platform::TMsgButtons buttons, platform::TMsgIcon) {
              if (text_.empty()) text_ = text;
              return platform::SafeAnswer(buttons);
            })) {}
  ~TOpenBoxes() { platform::SetMessageBoxHook(std::move(previous_)); }
  TOpenBoxes(const TOpenBoxes&) = delete;
  TOpenBoxes& operator=(const TOpenBoxes&) = delete;
  const std::string& Text() const { return text_; }

 private:
  platform::TMessageBoxHook previous_;
  std::string text_;  // the first box's text
};

// Opens `path` through the kernel with the one-shot bits `bits`: the handle and the user, or -1
// with the cause in words in `cause`.
std::pair<std::int32_t, std::int32_t> OpenWith(const std::string& path, std::uint32_t bits,
                                               std::string& cause) {
  TOpenBoxes boxes;
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bits), 1);
  std::int32_t base = -1, user = -1;
  errno = 0;
  try {
    OpenQXBase(path.c_str(), &base, &user);
  } catch (const std::exception& e) {
    // A dictionary that cannot be read: the user was registered all the same.
    if (base >= 0 && user >= 0) CloseQXBase(base, user);
    base = -1;
    cause = FailureText(e);
    return {-1, -1};
  }
  if (base < 0) cause = OpenCauseInWords(path, errno, boxes.Text());
  return {base, base >= 0 ? user : -1};
}

}  // namespace

bool TBaseHold::Open(const std::string& path, bool& inUse, bool onlyRead) {
  Release();
  inUse = false;
  cause_.clear();
  // A program that holds the base for writing is told as such: its undo file is being written.
  if (IsFile(path)) {
    platform::TMappedFile probe;
    if (probe.Open(path, platform::TMapAccess::ReadOnly) == EWOULDBLOCK) {
      inUse = true;
      cause_ = OpenCauseInWords(path, EWOULDBLOCK, "");
      return false;
    }
  }
  // The undo file beside it, before any open: one that no open applies (made for another file, of
  // an older form that names no base) is refused here, naming it, where a writable open would set
  // it aside and a reader pass over it. A damaged one, or one that is no file, the open itself
  // refuses with the kernel's message naming both files.
  if (const core::TUndoFileReport undo = core::ExamineUndoFile(path);
      undo.kind == core::TUndoFileKind::Foreign || undo.kind == core::TUndoFileKind::Unproven) {
    cause_ = undo.words;
    return false;
  }
  std::int32_t base = -1, user = -1;
  if (onlyRead) {
    std::tie(base, user) = OpenWith(path, QXB_bmReadOnly, cause_);
  } else {
    // No undo file of the hold's own: page images are off in the default mode for this one open
    // (the tools never switch them off there otherwise).
    SetQXBaseMode(-1, -1, static_cast<std::int32_t>(QXB_bmPageUndo), 0);
    std::tie(base, user) = OpenWith(path, 0, cause_);
    SetQXBaseMode(-1, -1, static_cast<std::int32_t>(QXB_bmPageUndo), 1);
    if (base < 0 && IsFile(path) && ::access(path.c_str(), W_OK) != 0 &&
        (errno == EACCES || errno == EROFS) && !platform::FileExists(UndoFileOf(path))) {
      std::tie(base, user) = OpenWith(path, QXB_bmReadOnly, cause_);
    }
  }
  if (base < 0) {
    inUse = IsFile(path) && !platform::FileOpensExclusively(path);
    return false;
  }
  cause_.clear();
  base_ = base;
  user_ = user;
  return true;
}

std::string OpenCauseInWords(const std::string& path, int err, const std::string& boxText) {
  if (!boxText.empty()) return boxText;
  if (err == kernel::kDamagedFileCause) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size == 0) return "it is empty";
    if (!ec && size % kernel::PageSize != 0) {
      return "its size " + std::to_string(size) + " is no whole number of pages";
    }
    return "it is damaged: its root cell, its free-cell list or its system record cannot be read";
  }
  if (err == EWOULDBLOCK || err == EBUSY) return "another program holds it open";
  return err != 0 ? SystemErrorWords(err) : std::string();
}

std::string SystemErrorWords(int code) {
  std::string words = std::strerror(code);
  if (code == ENOSPC) words += ": the disk is full";
  if (code == EDQUOT) words += ": the disk is full for this user";
  return words;
}

std::string WithCause(const std::string& message, const std::string& cause) {
  return cause.empty() ? message : message + ": " + cause;
}

std::string WithFolder(const std::string& message, const std::string& path) {
  return WithCause(message, platform::FolderGivenText(path));
}

void TBaseHold::Release() noexcept {
  if (base_ < 0) return;
  CloseQXBase(base_, user_);
  base_ = user_ = -1;
}

bool TBaseHold::Coded() const { return base_ >= 0 && QXBaseHasCodedStrings(base_, user_) != 0; }

namespace {

// A base of the tool whose changes the client layer refuses, opened with the one-shot bits `bits`;
// null when it cannot be opened, with the failure's text in `why` (when given).
std::unique_ptr<TToolBase> OpenForReading(const std::string& path, const std::string& keyWord,
                                          std::uint32_t bits, std::string* why = nullptr) {
  auto base = std::make_unique<TToolBase>();
  base->SetReadOnly(true);
  TOpenBoxes boxes;
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bits), 1);
  bool ok = false;
  errno = 0;
  try {
    ok = base->StartWork(path, keyWord);
    if (!ok && why) *why = OpenCauseInWords(path, errno, boxes.Text());
  } catch (const std::exception& e) {
    ok = false;
    if (why) *why = FailureText(e);
  }
  if (!ok) return nullptr;
  return base;
}

}  // namespace

std::unique_ptr<TToolBase> OpenHeld(const std::string& path, const std::string& keyWord,
                                    std::string* why) {
  return OpenForReading(path, keyWord, 0, why);
}

bool SameFile(const std::string& a, const std::string& b) {
  platform::TFileId ia, ib;
  if (platform::FileIdOf(a, ia) == 0 && platform::FileIdOf(b, ib) == 0) return ia == ib;
  const std::string ca = platform::CanonicalPath(a);
  return !ca.empty() && ca == platform::CanonicalPath(b);
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path target = fs::canonical(path, ec);
  return ec ? path : target.string();
}

std::string UndoFileOf(const std::string& path) { return path + std::string(kernel::UndoFileExt); }

namespace {

// A character of a name in the dictionary (code page 1251 letters included).
bool IsNameChar(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '.' || ch == '-' || ch >= 0xC0 || ch == 0xA8 || ch == 0xB8;
}

bool IsName(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char ch) { return IsNameChar(static_cast<unsigned char>(ch)); });
}

}  // namespace

bool KeyWordReadsNames(TToolBase& base, core::TPRJ& project) {
  if (!base.HasCodedStrings()) return true;
  core::TqxbList& types = project.Types();
  for (std::int32_t i = 1; i <= types.Count(); ++i) {
    core::TQXBPtr<core::TTDF> t = core::MakeQXBObj<core::TTDF>(&base);
    types.LoadItem(i, *t);
    if (!IsName(t->Name().Value())) return false;
    for (std::int32_t k = 1; k <= t->Fields().Count(); ++k) {
      core::TQXBPtr<core::TFDF> f = core::MakeQXBObj<core::TFDF>(&base);
      t->Fields().LoadItem(k, *f);
      if (!IsName(f->Name().Value())) return false;
    }
  }
  return true;
}

std::string CellsOfNoKind(const std::string& path) {
  platform::TFile file;
  if (file.Open(path, platform::TFileOpen::ReadOnly) != 0) return {};
  std::int64_t size = 0;
  if (file.Size(size) != 0) return {};
  // Record types a head cell may have: the kernel's free, deleted, system and placeholder heads,
  // and the types of the records the base stores.
  constexpr TTypeSet kHeadTypes = kStoredRecordTypes | TypeBit(kernel::otFree) |
                                  TypeBit(kernel::otDeleted) | TypeBit(kernel::otSystem) |
                                  TypeBit(kernel::otPlaceholder);
  std::vector<std::uint8_t> page(kernel::PageSize);
  std::int64_t count = 0;
  std::string first;
  for (std::int64_t p = 0; (p + 1) * kernel::PageSize <= size; ++p) {
    if (file.ReadAt(page.data(), page.size(), p * kernel::PageSize) != 0) return {};
    for (std::uint32_t c = 1; c <= kernel::CellsPerPage; ++c) {
      const std::uint8_t* cell = page.data() + kernel::PageHeaderSize + (c - 1) * kernel::CellSize;
      const std::uint8_t flags = cell[4], type = cell[5] & kernel::kTypeMask;
      if (flags == kernel::cfContinuation) continue;
      if ((flags == 0 || flags == kernel::cfLongLength) && (kHeadTypes & TypeBit(type)) != 0) {
        continue;
      }
      if (count++ == 0) first = "(" + std::to_string(p + 1) + "," + std::to_string(c) + ")";
    }
  }
  if (count == 0) return {};
  const std::string what =
      count == 1 ? "1 cell at " + first + " is neither a record, a continuation nor free"
                 : std::to_string(count) + " cells from " + first +
                       " are neither records, continuations nor free";
  return what + ": the base is damaged there, and a copy would lose the records that lay there";
}

std::string FailureText(const std::exception& e) {
  std::string text = e.what();
  if (text == "ExtObjReading") {
    return text +
           ": a record of the base refers to an external reference where it expects "
           "another kind of record; the base is damaged";
  }
  if (text.rfind("No object at (", 0) == 0 && text.back() == ')') {
    return text +
           ": a record of the base refers to it, but no record lies there; the base is "
           "damaged, and a copy would lose what it held";
  }
  if (text.rfind("List index out of bounds (", 0) == 0) {
    return text +
           ": a record of the base refers to an id past the base's end; the base is "
           "damaged";
  }
  if (text.rfind("Error number: ", 0) == 0) {
    if (const char* words = core::ClientErrorWords(std::atoi(text.c_str() + 14))) {
      return text + ": " + words;
    }
    return text;
  }
  if (const std::size_t at = text.find("qxb_Error "); at != std::string::npos) {
    const int number = std::atoi(text.c_str() + at + 10);
    const std::size_t place = text.find(" at (", at);
    const std::size_t end = place == std::string::npos ? place : text.find(')', place);
    const char* words = core::KernelErrorWords(number);
    if (words != nullptr && end != std::string::npos) {
      return text + ": the record at " + text.substr(place + 4, end - place - 3) +
             " is damaged: " + words;
    }
    return text;
  }
  const std::size_t digits = text.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == text.size()) return text;
  const std::string word = " error ";
  if (digits + 1 < word.size() || text.compare(digits + 1 - word.size(), word.size(), word) != 0) {
    return text;
  }
  const int code = std::atoi(text.c_str() + digits + 1);
  if (code > 0) text += " (" + SystemErrorWords(code) + ")";
  return text;
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::unique_ptr<TToolBase> OpenReadOnly(const std::string& path, const std::string& keyWord) {
  return OpenForReading(path, keyWord, QXB_bmReadOnly);
}

std::string WorkFileName(const std::string& path, const std::string& suffix) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  const long most = ::pathconf(p.has_parent_path() ? p.parent_path().c_str() : ".", _PC_NAME_MAX);
  const std::size_t limit = most > 0 ? static_cast<std::size_t>(most) : 255;
  // The longest name the kernel makes of a base's: a copy written under a unique name first (".tmp"
  // and 6 letters), or the undo file.
  const std::size_t undo = std::max<std::size_t>(kernel::UndoFileExt.size(), 10);
  if (name.size() + suffix.size() + undo <= limit) return path + suffix;
  // The tag: 8 hexadecimal digits of a hash of the whole name, so that two long names that share
  // their beginning get work files of their own.
  std::uint32_t hash = 2166136261u;
  for (unsigned char ch : name) hash = (hash ^ ch) * 16777619u;
  char tag[10];
  std::snprintf(tag, sizeof tag, "~%08x", hash);
  const std::size_t keep = limit - suffix.size() - undo - (sizeof tag - 1);
  return (p.parent_path() / (name.substr(0, keep) + tag)).string() + suffix;
}

core::TQXBPtr<core::TPRJ> LoadProject(TToolBase& base, const char* message) {
  const core::TObjId id = base.GetPrjIndex();
  if (core::IsNilObjId(id)) {
    throw TInitError(WithCause(message, "its root cell (1,1) names no dictionary"));
  }
  if ((base.GetObjType(id) & 0x1F) != core::otPRJ) {
    throw TInitError(WithCause(message, "its root cell (1,1) names " + ObjIdText(id) +
                                            " as its dictionary, which is no dictionary's root"));
  }
  core::TQXBPtr<core::TPRJ> prj = core::MakeQXBObj<core::TPRJ>(&base);
  prj->SetId(id);
  try {
    prj->Load();
  } catch (const std::exception& e) {
    throw TInitError(WithCause(message, "its dictionary's root " + ObjIdText(id) +
                                            " cannot be read: " + FailureText(e)));
  }
  return prj;
}

std::string CheckFailure(const TCheckReport& report) {
  if (!report.problems.empty()) {
    std::string text = report.problems.front();
    if (report.problems.size() > 1) {
      text += " (and " + std::to_string(report.problems.size() - 1) + " more problem" +
              (report.problems.size() == 2 ? "" : "s") + ")";
    }
    return text;
  }
  return report.refusal;
}

std::string KeyWordOf(const std::string& value, std::istream& input, const char* message) {
  if (value != "-") return value;
  std::optional<std::string> line = ReadKeyWordLine(input);
  if (!line) throw TInitError(message);
  return *line;
}

}  // namespace tools
