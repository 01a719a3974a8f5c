// Test support: the recorded files and their rebuilding after a kill or a power loss.
#include "tests/platform/crash_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace qxtest {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 4096;  // what a power loss keeps or loses of an unsynced write

// Paths are compared as strings throughout, so each is first made absolute and freed of dots:
// /t/./x/../y becomes /t/y. This works on the text alone and follows no links.
std::string Normal(const std::string& path) {
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

// Gives the direct parent only: /t/a/b yields /t/a, so a sync of /t does not cover it.
std::string FolderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

}  // namespace

TModelDiskDir::TModelDiskDir() {
  // Shared by all instances in the process, so two folders made at once get different names even
  // if the random parts agree.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  if (::access("/dev/shm", W_OK | X_OK) == 0 && fs::is_directory("/dev/shm")) base = "/dev/shm";
  for (;;) {
    const fs::path p =
        base / ("qxtrial-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      // Links are resolved here because descriptors are later traced through /proc, which reports
      // resolved paths; a root spelled through a link would not match them.
      path_ = fs::canonical(p).string();
      return;
    }
  }
}

TModelDiskDir::~TModelDiskDir() {
  // The form that takes an error code is used so that a failed removal throws nothing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const char* CutName(TCut cut) {
  switch (cut) {
    case TCut::Kill:
      return "kill -9";
    case TCut::PowerLossNone:
      return "power loss keeping nothing unsynced";
    case TCut::PowerLossSome:
      return "power loss keeping some unsynced blocks";
  }
  return "?";
}

// Trailing slashes are dropped because Under expects the slash right after the root: with "/t/"
// kept, "/t/x" would not count as inside. A root of "/" alone is left as it is.
TCrashDisk::TCrashDisk(platform::TSysCalls& inner, std::string root)
    : inner_(inner), root_(Normal(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Descriptors may stay open across a restart. With their entries cleared, FileOfDescriptor looks a
// file up again at its next use and takes its bytes at that moment as the starting state.
void TCrashDisk::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_ = 0;
  stopped_ = -1;
  files_ = 0;
  names_.clear();
  fdFiles_.clear();
  fdFolders_.clear();
  ops_.clear();
}

int TCrashDisk::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_ >= 0 ? stopped_ : calls_;
}

// Counting and recording go on after this; only the number Calls reports is frozen. Later changes
// carry call numbers at or above it, so FilesAt(Calls(), ...) leaves them out. A second Stop
// changes nothing.
void TCrashDisk::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ < 0) stopped_ = calls_;
}

// The slash test keeps neighbours out: with root /t/a, the path /t/ab/x starts with the same
// characters but is not inside. The root itself does not count either. The path must already be
// normalized.
bool TCrashDisk::Under(const std::string& path) const {
  return path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
         path[root_.size()] == '/';
}

// Must run before the call that changes the file goes on, with the mutex held, since it reads the
// bytes from the disk as they are at that moment.
int TCrashDisk::FileAt(const std::string& path) {
  if (auto it = names_.find(path); it != names_.end()) return it->second;
  // Met for the first time: a name no call touched yet is as it was at the start.
  if (std::any_of(ops_.begin(), ops_.end(), [&](const TOp& op) {
        return op.path == path || op.to == path;
      })) {
    return -1;
  }
  struct stat st {};
  // Looked at directly and not through inner_, so this neither counts as a call nor meets the
  // trial's faults.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::ifstream in(path, std::ios::binary);
  TOp op;
  op.kind = TOp::TKind::Known;
  op.file = files_++;
  op.path = path;
  op.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  names_[path] = op.file;
  ops_.push_back(std::move(op));
  return names_[path];
}

// For calls that change no recorded file: they take a number, so a cut can fall beside them, but
// leave nothing in the log. The lock is released before the call itself goes on.
int TCrashDisk::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_++;
}

void TCrashDisk::Log(TOp op) { ops_.push_back(std::move(op)); }

int TCrashDisk::Open(const char* path, int flags, int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers start at 0 and are taken before the outcome is known, so failed calls and calls
  // outside the folder use one up too.
  const int call = calls_++;
  const std::string p = Normal(path);
  if (!Under(p)) return inner_.Open(path, flags, mode);
  // Only a folder opened with O_DIRECTORY is remembered as one; a later sync of its descriptor is
  // what makes names durable in FilesAt.
  if ((flags & O_DIRECTORY) != 0) {
    const int fd = inner_.Open(path, flags, mode);
    if (fd >= 0) fdFolders_[fd] = p;
    return fd;
  }
  // Has to precede the real open, which with O_TRUNC would wipe the old bytes before they could be
  // recorded.
  const int file = FileAt(p);
  const int fd = inner_.Open(path, flags, mode);
  if (fd < 0) return fd;
  if (file < 0) {
    struct stat st {};
    // Nothing was known at the name before, so this is a new file only if creation was asked for
    // and a regular file now lies there. Anything else is marked -1 and its writes are ignored.
    if ((flags & O_CREAT) == 0 || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fdFiles_[fd] = -1;
      return fd;
    }
    // No truncation is logged even with O_TRUNC, because a created file starts out empty in the
    // replay.
    TOp op;
    op.kind = TOp::TKind::Create;
    op.call = call;
    op.file = files_++;
    op.path = p;
    names_[p] = op.file;
    fdFiles_[fd] = op.file;
    Log(std::move(op));
    return fd;
  }
  fdFiles_[fd] = file;
  // The new length stays at its default of 0.
  if ((flags & O_TRUNC) != 0) {
    TOp op;
    op.kind = TOp::TKind::Truncate;
    op.call = call;
    op.file = file;
    Log(std::move(op));
  }
  return fd;
}

int TCrashDisk::Close(int fd) {
  {
    // The entries go before the real close: once that is done the system may give the same number
    // to an Open on another thread, whose fresh entry would then be erased.
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    fdFiles_.erase(fd);
    fdFolders_.erase(fd);
  }
  return inner_.Close(fd);
}

std::int64_t TCrashDisk::Read(int fd, void* buffer, std::size_t count) {
  Count();
  return inner_.Read(fd, buffer, count);
}

std::int64_t TCrashDisk::Write(int fd, const void* buffer, std::size_t count) {
  // A write at the descriptor's position: the position is asked of the system.
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const int file = FileOfDescriptor(fd);
  // Asked before the write, which moves the position. A descriptor that can't seek gives -1 and
  // the write is not recorded.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const std::int64_t n = inner_.Write(fd, buffer, count);
  if (n > 0 && at >= 0 && file >= 0) {
    const platform::TIoBuffer one{buffer, static_cast<std::size_t>(n)};
    LogWrite(call, file, &one, 1, at, n);
  }
  return n;
}

std::int64_t TCrashDisk::PRead(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  Count();
  return inner_.PRead(fd, buffer, count, offset);
}

namespace {

// The file a descriptor leads to, by its link in /proc: "" when it leads to no name.
std::string PathOfDescriptor(int fd) {
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t len = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (len <= 0) return {};
  std::string p(link, static_cast<std::size_t>(len));
  // The system adds this suffix when the open file's name has been removed, so no path in the
  // folder leads to it.
  if (p.ends_with(" (deleted)")) return {};
  return p;
}

}  // namespace

int TCrashDisk::FileOfDescriptor(int fd) {
  if (auto it = fdFiles_.find(fd); it != fdFiles_.end()) return it->second;
  // A descriptor opened before the recording started: its file is met now, before the call.
  int file = -1;
  const std::string p = PathOfDescriptor(fd);
  if (!p.empty()) {
    const std::string n = Normal(p);
    if (Under(n)) file = FileAt(n);
  }
  // The answer is kept even when it is -1, so a descriptor outside the folder is looked up in
  // /proc once and not at every write.
  fdFiles_[fd] = file;
  return file;
}

// Joins the buffers into one change but stops at the bytes really written. With buffers of 4 and 6
// bytes and 7 written, it takes 4 from the first and 3 from the second.
void TCrashDisk::LogWrite(int call, int file, const platform::TIoBuffer* buffers, int count,
                          std::int64_t offset, std::int64_t written) {
  TOp op;
  op.kind = TOp::TKind::Write;
  op.call = call;
  op.file = file;
  op.at = offset;
  std::int64_t left = written;
  for (int i = 0; i < count && left > 0; ++i) {
    const auto take = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffers[i].size));
    op.data.append(static_cast<const char*>(buffers[i].data), static_cast<std::size_t>(take));
    left -= take;
  }
  Log(std::move(op));
}

std::int64_t TCrashDisk::PWrite(int fd, const void* buffer, std::size_t count,
                                std::int64_t offset) {
  // The lock is held over the real write as well, so the order of the log is the order in which
  // the changes reached the files. The other calls that change files do the same.
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const int file = FileOfDescriptor(fd);
  const std::int64_t n = inner_.PWrite(fd, buffer, count, offset);
  if (n > 0 && file >= 0) {
    // The full count is passed; LogWrite cuts it down to the n bytes written.
    const platform::TIoBuffer one{buffer, count};
    LogWrite(call, file, &one, 1, offset, n);
  }
  return n;
}

std::int64_t TCrashDisk::PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                                 std::int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const int file = FileOfDescriptor(fd);
  const std::int64_t n = inner_.PWriteV(fd, buffers, count, offset);
  if (n > 0 && file >= 0) LogWrite(call, file, buffers, count, offset, n);
  return n;
}

int TCrashDisk::FTruncate(int fd, std::int64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const int file = FileOfDescriptor(fd);
  const int r = inner_.FTruncate(fd, length);
  if (r == 0 && file >= 0) {
    TOp op;
    op.kind = TOp::TKind::Truncate;
    op.call = call;
    op.file = file;
    op.at = length;
    Log(std::move(op));
  }
  return r;
}

int TCrashDisk::FStat(int fd, platform::TFileStat& st) {
  Count();
  return inner_.FStat(fd, st);
}

int TCrashDisk::Stat(const char* path, platform::TFileStat& st) {
  Count();
  return inner_.Stat(path, st);
}

void* TCrashDisk::MMap(std::size_t length, platform::TProtection protection, int fd) {
  Count();
  return inner_.MMap(length, protection, fd);
}

int TCrashDisk::MUnmap(void* address, std::size_t length) {
  Count();
  return inner_.MUnmap(address, length);
}

int TCrashDisk::MSync(void* address, std::size_t length) {
  Count();
  return inner_.MSync(address, length);
}

int TCrashDisk::FSync(int fd) { return Synced(fd, true); }

int TCrashDisk::FDataSync(int fd) { return Synced(fd, false); }

// Both kinds of sync are recorded alike and make all earlier writes and truncations of the file
// durable. A failed sync is not recorded, so what it should have covered stays pending.
int TCrashDisk::Synced(int fd, bool whole) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  TOp op;
  op.call = call;
  if (auto folder = fdFolders_.find(fd); folder != fdFolders_.end()) {
    op.kind = TOp::TKind::FolderSync;
    op.path = folder->second;
  } else {
    op.kind = TOp::TKind::Sync;
    op.file = FileOfDescriptor(fd);
  }
  const int r = whole ? inner_.FSync(fd) : inner_.FDataSync(fd);
  if (r == 0 && (op.kind == TOp::TKind::FolderSync || op.file >= 0)) Log(std::move(op));
  return r;
}

int TCrashDisk::Flock(int fd, int operation) {
  Count();
  return inner_.Flock(fd, operation);
}

int TCrashDisk::Unlink(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const std::string p = Normal(path);
  // The file is met while it still exists: after a power loss the removal may not have lasted, and
  // its bytes are needed then.
  if (Under(p)) FileAt(p);
  const int r = inner_.Unlink(path);
  if (r == 0 && Under(p)) {
    TOp op;
    op.kind = TOp::TKind::Unlink;
    op.call = call;
    op.path = p;
    // Only the name goes. The file keeps its index and its logged changes, which the durable names
    // in FilesAt may still lead to.
    names_.erase(p);
    Log(std::move(op));
  }
  return r;
}

int TCrashDisk::Rename(const char* from, const char* to) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int call = calls_++;
  const std::string f = Normal(from), t = Normal(to);
  // Both ends are met first, as the rename may replace a file at the target whose old bytes can
  // come back after a power loss.
  if (Under(f)) FileAt(f);
  if (Under(t)) FileAt(t);
  const int r = inner_.Rename(from, to);
  if (r == 0 && (Under(f) || Under(t))) {
    TOp op;
    op.kind = TOp::TKind::Rename;
    op.call = call;
    op.path = f;
    op.to = t;
    auto it = names_.find(f);
    if (it != names_.end()) {
      names_[t] = it->second;
      names_.erase(f);
    } else {
      names_.erase(t);
    }
    Log(std::move(op));
  }
  return r;
}

int TCrashDisk::FUtimens(int fd, std::int64_t sec, std::int64_t nsec) {
  Count();
  return inner_.FUtimens(fd, sec, nsec);
}

bool TCrashDisk::RealPath(const char* path, std::string& resolved) {
  Count();
  return inner_.RealPath(path, resolved);
}

// A marker rather than a system call, so it is passed on without being counted.
void TCrashDisk::Point(std::string_view name) { inner_.Point(name); }

// The set removes duplicates and sorts. Files that were merely opened are in it too, through their
// Known entry, while synced folders are left out.
std::vector<std::string> TCrashDisk::Touched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> paths;
  for (const TOp& op : ops_) {
    if (!op.path.empty() && op.kind != TOp::TKind::FolderSync) paths.insert(op.path);
    if (!op.to.empty()) paths.insert(op.to);
  }
  return {paths.begin(), paths.end()};
}

// Replays the log from the starting state in two layers: names and contents as the calls left
// them, and as syncs made them durable. The cut then decides, name by name and change by change,
// which layer is seen. Nothing recorded is altered, so one recording can be cut many times.
std::map<std::string, std::string> TCrashDisk::FilesAt(int calls, TCut cut,
                                                       std::uint64_t seed) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Draws are made in a fixed order, over sorted names and then changes in log order, so the same
  // seed on the same recording gives the same files.
  std::mt19937_64 rng(seed);
  struct TFile {
    std::string durable;               // what syncs made durable
    std::vector<const TOp*> pending;  // written or cut since
  };
  std::vector<TFile> files(static_cast<std::size_t>(files_));
  std::map<std::string, int> names, durable;  // as the calls left them, and as durable
  // Starting files are placed first whatever their position in the log: one may be met only at a
  // late call, yet it was there from the start and must appear at earlier cuts too.
  for (const TOp& op : ops_) {
    if (op.kind != TOp::TKind::Known) continue;
    files[static_cast<std::size_t>(op.file)].durable = op.data;
    names[op.path] = durable[op.path] = op.file;
  }
  auto apply = [](std::string& bytes, const TOp& op) {
    if (op.kind == TOp::TKind::Truncate) {
      bytes.resize(static_cast<std::size_t>(op.at), '\0');
    } else if (op.kind == TOp::TKind::Write) {
      const std::size_t end = static_cast<std::size_t>(op.at) + op.data.size();
      // A gap before the write is filled with zeros, as in a real file: 5 bytes at offset 10 in a
      // 3-byte file give 15 bytes, of which 3 to 9 are zero.
      if (bytes.size() < end) bytes.resize(end, '\0');
      std::copy(op.data.begin(), op.data.end(), bytes.begin() + op.at);
    }
  };
  for (const TOp& op : ops_) {
    // With calls = 3 the changes of calls 0, 1 and 2 are replayed.
    if (op.kind == TOp::TKind::Known || op.call >= calls) continue;
    switch (op.kind) {
      case TOp::TKind::Known:
        break;
      case TOp::TKind::Create:
        names[op.path] = op.file;
        break;
      case TOp::TKind::Write:
      case TOp::TKind::Truncate:
        files[static_cast<std::size_t>(op.file)].pending.push_back(&op);
        break;
      case TOp::TKind::Sync: {
        TFile& f = files[static_cast<std::size_t>(op.file)];
        // Applied in the order they were made, since a later write may overlap an earlier one or
        // follow a truncation. The file's name is not made durable by this.
        for (const TOp* p : f.pending) apply(f.durable, *p);
        f.pending.clear();
        break;
      }
      case TOp::TKind::Unlink:
        names.erase(op.path);
        break;
      case TOp::TKind::Rename:
        if (auto it = names.find(op.path); it != names.end()) {
          names[op.to] = it->second;
          names.erase(op.path);
        }
        break;
      // Names become durable here, contents do not: a file created and then covered only by a
      // folder sync survives PowerLossNone by name but with no bytes. Names from both layers are
      // visited so that removals are carried over as well as additions.
      case TOp::TKind::FolderSync: {
        std::set<std::string> paths;
        for (const auto& [p, f] : names) paths.insert(p);
        for (const auto& [p, f] : durable) paths.insert(p);
        for (const std::string& p : paths) {
          if (FolderOf(p) != op.path) continue;
          if (auto it = names.find(p); it != names.end()) {
            durable[p] = it->second;
          } else {
            durable.erase(p);
          }
        }
        break;
      }
    }
  }
  std::set<std::string> paths;
  for (const auto& [p, f] : names) paths.insert(p);
  for (const auto& [p, f] : durable) paths.insert(p);
  std::map<std::string, std::string> out;
  for (const std::string& p : paths) {
    const auto seen = names.find(p), kept = durable.find(p);
    // Each name is settled on its own. After an unsynced rename of a to b, a has now = -1 and was
    // = its file, and b the reverse, so a power loss may leave either name, both or neither.
    const int now = seen != names.end() ? seen->second : -1;
    const int was = kept != durable.end() ? kept->second : -1;
    // A name not yet durable: as the calls left it, or as the folder's last sync did.
    const int file = cut == TCut::Kill || now == was ? now : (rng() % 2 == 0 ? now : was);
    if (file < 0) continue;
    const TFile& f = files[static_cast<std::size_t>(file)];
    // A copy, because two names can lead to the same file after such a rename and each must draw
    // its own outcome from the same durable bytes.
    std::string bytes = f.durable;
    for (const TOp* op : f.pending) {
      if (cut == TCut::PowerLossNone) break;
      if (cut == TCut::Kill) {
        apply(bytes, *op);
      } else if (op->kind == TOp::TKind::Truncate) {
        if (rng() % 2 == 0) apply(bytes, *op);
      } else {
        // Blocks are counted from the start of the write: 10000 bytes at offset 5000 split into
        // pieces at 5000, 9096 and 13192, the last of 1808 bytes. If a piece past the old end is
        // lost and a later one kept, the lost part reads as zeros.
        for (std::size_t at = 0; at < op->data.size(); at += kBlock) {
          if (rng() % 2 != 0) continue;
          TOp part;
          part.kind = TOp::TKind::Write;
          part.at = op->at + static_cast<std::int64_t>(at);
          part.data = op->data.substr(at, kBlock);
          apply(bytes, part);
        }
      }
    }
    out[p] = std::move(bytes);
  }
  return out;
}

}  // namespace qxtest
