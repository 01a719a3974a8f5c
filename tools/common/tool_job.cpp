// What the jobs of both store tools share.
#include "tools/common/tool_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

#include "kernel/qxbkernc.h"
#include "kernel/qxbkernl.h"
#include "platform/file.h"
#include "platform/process.h"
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

// Opens `path` through the kernel with the one-shot bits `bits`: the handle and the user, or -1.
std::pair<std::int32_t, std::int32_t> OpenWith(const std::string& path, std::uint32_t bits) {
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bits), 1);
  std::int32_t base = -1, user = -1;
  try {
    OpenQXBase(path.c_str(), &base, &user);
  } catch (const std::exception&) {
    // A dictionary that cannot be read: the user was registered all the same.
    if (base >= 0 && user >= 0) CloseQXBase(base, user);
    base = -1;
  }
  return {base, base >= 0 ? user : -1};
}

}  // namespace

bool TBaseHold::Open(const std::string& path, bool& inUse, bool onlyRead) {
  Release();
  inUse = false;
  // No undo file of the hold's own: page images are off in the default mode for this one open
  // (the tools never switch them off there otherwise).
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(QXB_bmPageUndo), 0);
  auto [base, user] = OpenWith(path, 0);
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(QXB_bmPageUndo), 1);
  if (base < 0 && IsFile(path) && ::access(path.c_str(), W_OK) != 0 &&
      (errno == EACCES || errno == EROFS) &&
      (onlyRead || !platform::FileExists(UndoFileOf(path)))) {
    std::tie(base, user) = OpenWith(path, QXB_bmReadOnly);
  }
  if (base < 0) {
    inUse = IsFile(path) && !platform::FileOpensExclusively(path);
    return false;
  }
  base_ = base;
  user_ = user;
  return true;
}

void TBaseHold::Release() noexcept {
  if (base_ < 0) return;
  CloseQXBase(base_, user_);
  base_ = user_ = -1;
}

bool TBaseHold::Coded() const { return base_ >= 0 && QXBaseHasCodedStrings(base_, user_) != 0; }

namespace {

// A base of the tool whose changes the client layer refuses, opened with the one-shot bits `bits`;
// null when it cannot be opened.
std::unique_ptr<TToolBase> OpenForReading(const std::string& path, const std::string& keyWord,
                                          std::uint32_t bits) {
  auto base = std::make_unique<TToolBase>();
  base->SetReadOnly(true);
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bits), 1);
  bool ok = false;
  try {
    ok = base->StartWork(path, keyWord);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return nullptr;
  return base;
}

}  // namespace

std::unique_ptr<TToolBase> OpenHeld(const std::string& path, const std::string& keyWord) {
  return OpenForReading(path, keyWord, 0);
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

std::string FailureText(const std::exception& e) {
  std::string text = e.what();
  const std::size_t digits = text.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == text.size()) return text;
  const std::string word = " error ";
  if (digits + 1 < word.size() || text.compare(digits + 1 - word.size(), word.size(), word) != 0) {
    return text;
  }
  const int code = std::atoi(text.c_str() + digits + 1);
  if (code > 0) text += " (" + std::string(std::strerror(code)) + ")";
  return text;
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::unique_ptr<TToolBase> OpenReadOnly(const std::string& path, const std::string& keyWord) {
  return OpenForReading(path, keyWord, QXB_bmReadOnly);
}

core::TQXBPtr<core::TPRJ> LoadProject(TToolBase& base, const char* message) {
  const core::TObjId id = base.GetPrjIndex();
  if (core::IsNilObjId(id) || (base.GetObjType(id) & 0x1F) != core::otPRJ) {
    throw TInitError(message);
  }
  core::TQXBPtr<core::TPRJ> prj = core::MakeQXBObj<core::TPRJ>(&base);
  prj->SetId(id);
  try {
    prj->Load();
  } catch (const std::exception&) {
    throw TInitError(message);
  }
  return prj;
}

std::string KeyWordOf(const std::string& value, std::istream& input, const char* message) {
  if (value != "-") return value;
  std::optional<std::string> line = ReadKeyWordLine(input);
  if (!line) throw TInitError(message);
  return *line;
}

}  // namespace tools
