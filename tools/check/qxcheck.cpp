// The database checker: arguments, the read-only system-mode open of the copy, and the walk over
// every cell of every page that reads each live record whole.
// Tools layer.
#include "tools/check/qxcheck.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

#include "core/store/qxbsys.h"
#include "kernel/qxbkernl.h"
#include "platform/ui_hook.h"

namespace tools {

namespace {

constexpr std::int64_t kPageSize = 32768;  // bytes of a page of the base file
constexpr std::uint32_t kCellsPerPage = 1310;
constexpr std::size_t kMaxKeyword = 4096;  // most bytes of a keyword read from the input

// Record types of cells that head no live record: continuation, free, deleted, a placeholder of a
// temporary level, and the type of an invalid id.
bool HeadsLiveRecord(std::uint8_t type) {
  return type != 0 && type != core::otFree && type != core::otDeleted &&
         type != core::otPlaceholder && type != core::otInvalid;
}

// "(page,cell)" of an id.
std::string IdText(core::TObjId id) {
  return "(" + std::to_string(id & 0xFFFF) + "," + std::to_string(id >> 16) + ")";
}

// The argument's value after its switch ("/B", "/b"), or nothing when it is another switch.
bool Switch(const std::string& arg, char letter, std::string& value) {
  if (arg.size() < 2 || arg[0] != '/' || (arg[1] != letter && arg[1] != letter + ('a' - 'A'))) {
    return false;
  }
  value = arg.substr(2);
  return true;
}

// The message boxes of one check: none is shown; each is answered No (the kernel then leaves a
// broken free list as it is) and its text kept.
class TQuietBoxes {
 public:
  TQuietBoxes()
      : previous_(
            platform::SetMessageBoxHook([this](const std::string& text, const std::string&,
                                               platform::TMsgButtons buttons, platform::TMsgIcon) {
              texts_.push_back(text);
              return buttons == platform::TMsgButtons::Ok ? platform::TMsgAnswer::Ok
                                                          : platform::TMsgAnswer::No;
            })) {}
  ~TQuietBoxes() { platform::SetMessageBoxHook(std::move(previous_)); }
  TQuietBoxes(const TQuietBoxes&) = delete;
  TQuietBoxes& operator=(const TQuietBoxes&) = delete;
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  platform::TMessageBoxHook previous_;  // restored at the end
  std::vector<std::string> texts_;      // texts of the boxes asked for
};

int Damaged(const std::string& file, const std::vector<std::string>& problems, std::string& line) {
  line = "check: " + file + ": damaged: " + std::to_string(problems.size()) + " problem" +
         (problems.size() == 1 ? "" : "s") + "; first: " + problems.front();
  return kCheckDamaged;
}

int Check(const std::vector<std::string>& args, std::istream& input, std::string& line) {
  std::string file;
  bool keyOnInput = false;
  for (const std::string& arg : args) {
    std::string value;
    if (Switch(arg, 'B', value)) {
      file = value;
    } else if (Switch(arg, 'K', value) && value.empty()) {
      keyOnInput = true;
    } else if (!Switch(arg, 'S', value) && !(Switch(arg, 'H', value) && value.empty())) {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    line = "check: usage: check /B<base file> [/K] [/S<caller>] [/H]";
    return kCheckDamaged;
  }
  std::string keyword;
  if (keyOnInput) {
    keyword.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (keyword.size() > kMaxKeyword) keyword.resize(kMaxKeyword);
  }

  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    line = "check: " + file + ": cannot be read: " + ec.message();
    return kCheckDamaged;
  }
  if (size == 0 || size % kPageSize != 0) {
    return Damaged(file, {"its size " + std::to_string(size) + " is no whole number of pages"},
                   line);
  }

  TQuietBoxes boxes;
  // The next open makes the base read-only and in system mode: the copy is not changed, and a
  // model record may be read as its own class whatever the dictionary says.
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmSystem | QXB_bmReadOnly), 1);
  core::TSysQXBase base;
  bool opened = false;
  try {
    opened = base.StartWork(file, keyword);
  } catch (const std::exception& e) {
    return Damaged(file, {std::string("it cannot be opened: ") + e.what()}, line);
  }
  if (!opened) {
    std::string why = "it cannot be opened (broken free list or undo file)";
    if (!boxes.Texts().empty()) why += ": " + boxes.Texts().front();
    return Damaged(file, {why}, line);
  }

  std::vector<std::string> problems;
  std::int64_t records = 0;
  const std::int64_t pages = static_cast<std::int64_t>(size) / kPageSize;
  std::vector<std::uint8_t> buf;
  for (std::int64_t page = 1; page <= pages; ++page) {
    for (std::uint32_t cell = 1; cell <= kCellsPerPage; ++cell) {
      const core::TObjId id = static_cast<core::TObjId>(page) + cell * 65536u;
      const std::uint8_t type = base.GetObjType(id);
      if (!HeadsLiveRecord(type)) continue;
      ++records;
      const std::uint8_t cls = base.GetObjUserDescr(id);
      const std::int32_t length = base.GetObjLength(id);
      if (length < 0 || static_cast<std::uintmax_t>(length) > size) {
        problems.push_back(IdText(id) + ": length " + std::to_string(length) + " beyond the file");
        continue;
      }
      buf.assign(static_cast<std::size_t>(length) + 1, 0);
      try {
        base.ReadObj(id, type, cls, buf.data(), length);
      } catch (const std::exception& e) {
        problems.push_back(IdText(id) + ": " + e.what());
      }
    }
  }
  base.EndWork(false);
  if (!problems.empty()) return Damaged(file, problems, line);
  line = "check: " + file + ": no damage found in " + std::to_string(records) + " records on " +
         std::to_string(pages) + " pages";
  return kCheckSound;
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, std::istream& input, std::string& line) {
  try {
    return Check(args, input, line);
  } catch (const std::exception& e) {
    line = std::string("check: ") + e.what();
    return kCheckDamaged;
  }
}

}  // namespace tools
