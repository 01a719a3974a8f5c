// The work files left beside a project.
#include "shell/core/work_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/file.h"
#include "platform/process.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// "<anything>.tmp" and six lower-case letters or digits: platform::CreateUniqueFile's names.
bool IsUniqueWorkName(const std::string& name) {
  constexpr std::size_t kRandom = 6;
  const std::string tag = ".tmp";
  // At least one character must stand before the tag: "a.tmpab12cd" has 11 characters and passes
  // with the tag at 1, ".tmpab12cd" has 10 and fails. The test also keeps the unsigned subtraction
  // below from wrapping.
  if (name.size() <= tag.size() + kRandom) return false;
  const std::size_t at = name.size() - kRandom - tag.size();
  if (name.compare(at, tag.size(), tag) != 0) return false;
  for (std::size_t i = name.size() - kRandom; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool IsWorkFileName(const std::string& project, const std::string& name) {
  if (IsUniqueWorkName(name)) return true;
  const fs::path p(project);
  const std::string file = p.filename().string();
  const std::string stem = p.stem().string();
  // For a project "m.qx" the bases are "m.qx.part", "m.qx.new", "m.bak.new" and "m.tmp", each also
  // with ".und" added.
  for (const std::string& base :
       {file + ".part", file + ".new", stem + ".bak.new", stem + ".tmp"}) {
    if (name == base || name == base + ".und") return true;
  }
  // Here ".und" stands before ".new", a form the loop above does not build.
  return name == stem + ".bak.und.new";
}

std::vector<std::string> RemoveLeftWorkFiles(const std::string& project) {
  std::vector<std::string> removed;
  // A bare file name has an empty parent path, which cannot be listed, so the current folder is
  // taken.
  const fs::path folder = fs::path(project).parent_path().empty()
                              ? fs::path(".")
                              : fs::path(project).parent_path();
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  // An error while opening or reading the folder ends the loop without an exception; the names
  // removed up to then are still answered.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsWorkFileName(project, name)) continue;
    const std::string path = it->path().string();
    struct stat st {};
    // lstat looks at a link itself, not its target, so a link with a work name is left alone. A
    // modification time in the future gives a negative age and counts as too young.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        now - st.st_mtime < kLeftoverSeconds)
      continue;
    if (platform::FileInUse(path)) continue;
    if (platform::RemoveFile(path) == 0) removed.push_back(name);
  }
  return removed;
}

}  // namespace shell
