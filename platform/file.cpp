// Plain files through the system-call seam.
// Platform layer.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "platform/syscalls.h"

namespace platform {

namespace {

int OpenFlags(TFileOpen how) {
  switch (how) {
    case TFileOpen::ReadOnly:
      return O_RDONLY;
    case TFileOpen::ReadWrite:
      return O_RDWR;
    case TFileOpen::CreateTruncate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case TFileOpen::CreateExclusive:
      return O_RDWR | O_CREAT | O_EXCL;
    case TFileOpen::ReadRegular:
      // Never waits for a writer of a named pipe; no effect on a regular file.
      return O_RDONLY | O_NONBLOCK;
  }
  return O_RDONLY;
}

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// Repeats `transfer(p, count, offset)` (a PRead or PWrite of the seam) until the whole range is
// done: a call interrupted by a signal is repeated, a failure answers its errno (EIO without
// one), and a call that moves no byte answers EIO.
template <class TByte, class TTransfer>
int TransferAll(TByte* p, std::size_t count, std::int64_t offset, TTransfer transfer) {
  while (count > 0) {
    errno = 0;
    std::int64_t n = transfer(p, count, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoOr(EIO);
    }
    if (n == 0) return EIO;
    p += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

// The status of the open descriptor `fd`: 0, or the errno of FStat (EIO without one).
int FStatOf(int fd, TFileStat& st) {
  errno = 0;
  return Sys().FStat(fd, st) == 0 ? 0 : ErrnoOr(EIO);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TFile::~TFile() { Close(); }

TFile::TFile(TFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int TFile::Open(const std::string& path, TFileOpen how) {
  Close();
  errno = 0;
  if (how == TFileOpen::ReadRegular) {
    // Looked at before it is opened: a device is not opened at all.
    TFileStat st;
    if (Sys().Stat(path.c_str(), st) != 0) return ErrnoOr(ENOENT);
    if (!st.isRegular) return st.isDirectory ? EISDIR : ENXIO;
    errno = 0;
  }
  int fd = Sys().Open(path.c_str(), OpenFlags(how), 0666);
  if (fd < 0) return ErrnoOr(EIO);
  fd_ = fd;
  if (how == TFileOpen::ReadRegular) {
    // The name may have been given to another file since it was looked at.
    TFileStat st;
    errno = 0;
    if (Sys().FStat(fd_, st) != 0) {
      const int e = ErrnoOr(EIO);
      Close();
      return e;
    }
    if (!st.isRegular) {
      Close();
      return st.isDirectory ? EISDIR : ENXIO;
    }
  }
  return 0;
}

std::string FileKindWords(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "no regular file";
}

void TFile::Close() {
  if (fd_ >= 0) {
    Sys().Close(fd_);
    fd_ = -1;
  }
}

int TFile::ReadAt(void* buffer, std::size_t count, std::int64_t offset) const {
  return TransferAll(static_cast<unsigned char*>(buffer), count, offset,
                     [this](unsigned char* p, std::size_t n, std::int64_t at) {
                       return Sys().PRead(fd_, p, n, at);
                     });
}

int TFile::WriteAt(const void* buffer, std::size_t count, std::int64_t offset) {
  return TransferAll(static_cast<const unsigned char*>(buffer), count, offset,
                     [this](const unsigned char* p, std::size_t n, std::int64_t at) {
                       return Sys().PWrite(fd_, p, n, at);
                     });
}

int TFile::WriteAt(const TIoBuffer* buffers, std::size_t count, std::int64_t offset) {
  // What is left to write; a short write moves the start on, within a buffer or past it.
  std::vector<TIoBuffer> left;
  left.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (buffers[i].size > 0) left.push_back(buffers[i]);
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const int n = static_cast<int>(
        std::min<std::size_t>(left.size() - first, static_cast<std::size_t>(kMaxIoBuffers)));
    errno = 0;
    std::int64_t done = Sys().PWriteV(fd_, left.data() + first, n, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return ErrnoOr(EIO);
    }
    if (done == 0) return EIO;
    offset += done;
    while (done > 0) {
      TIoBuffer& b = left[first];
      const std::size_t step = std::min<std::size_t>(b.size, static_cast<std::size_t>(done));
      b.data = static_cast<const unsigned char*>(b.data) + step;
      b.size -= step;
      done -= static_cast<std::int64_t>(step);
      if (b.size == 0) ++first;
    }
  }
  return 0;
}

int TFile::Size(std::int64_t& size) const {
  TFileStat st;
  if (int e = FStatOf(fd_, st)) return e;
  size = st.size;
  return 0;
}

int TFile::Truncate(std::int64_t size) {
  errno = 0;
  return Sys().FTruncate(fd_, size) == 0 ? 0 : ErrnoOr(EIO);
}

int TFile::DataSync() {
  errno = 0;
  return Sys().FDataSync(fd_) == 0 ? 0 : ErrnoOr(EIO);
}

int TFile::Sync() {
  errno = 0;
  return Sys().FSync(fd_) == 0 ? 0 : ErrnoOr(EIO);
}

int TFile::Id(TFileId& id) const {
  TFileStat st;
  if (int e = FStatOf(fd_, st)) return e;
  id = {st.device, st.inode};
  return 0;
}

int TFile::ModifiedTime(TFileTime& time) const {
  TFileStat st;
  if (int e = FStatOf(fd_, st)) return e;
  time = {st.mtimeSec, st.mtimeNsec};
  return 0;
}

int TFile::SetModifiedTime(const TFileTime& time) {
  errno = 0;
  return Sys().FUtimens(fd_, time.sec, time.nsec) == 0 ? 0 : ErrnoOr(EIO);
}

bool FileExists(const std::string& path) {
  TFileStat st;
  return Sys().Stat(path.c_str(), st) == 0;
}

bool IsFolder(const std::string& path) {
  TFileStat st;
  return !path.empty() && Sys().Stat(path.c_str(), st) == 0 && st.isDirectory;
}

std::string FolderGivenText(const std::string& path) {
  return IsFolder(path) ? path + " is a folder" : std::string();
}

int RemoveFile(const std::string& path) {
  errno = 0;
  if (Sys().Unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return ErrnoOr(EIO);
}

int FileIdOf(const std::string& path, TFileId& id) {
  TFileStat st;
  errno = 0;
  if (Sys().Stat(path.c_str(), st) != 0) return ErrnoOr(ENOENT);
  id = {st.device, st.inode};
  return 0;
}

int CopyFile(const std::string& from, const std::string& to) {
  TFile in;
  if (int e = in.Open(from, TFileOpen::ReadRegular)) return e;
  std::int64_t size = 0;
  if (int e = in.Size(size)) return e;
  TFile out;
  std::string temporary;
  if (int e = CreateUniqueFile(to + ".tmp", out, temporary)) return e;
  auto giveUp = [&](int e) {
    out.Close();
    RemoveFile(temporary);
    return e;
  };
  std::vector<unsigned char> buffer(1 << 20);
  for (std::int64_t offset = 0; offset < size;) {
    std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(buffer.size())));
    if (int e = in.ReadAt(buffer.data(), n, offset)) return giveUp(e);
    if (int e = out.WriteAt(buffer.data(), n, offset)) return giveUp(e);
    offset += static_cast<std::int64_t>(n);
  }
  if (int e = out.Sync()) return giveUp(e);
  out.Close();
  if (int e = RenameFile(temporary, to)) return giveUp(e);
  return SyncFolderOf(to);
}

int SyncFolderOf(const std::string& path) {
  errno = 0;
  int fd = Sys().Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return ErrnoOr(EIO);
  errno = 0;
  int r = Sys().FSync(fd) == 0 ? 0 : ErrnoOr(EIO);
  Sys().Close(fd);
  return r;
}

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return {};
  std::string resolved;
  if (Sys().RealPath(path.c_str(), resolved)) return resolved;
  std::string folder = FolderOf(path);
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  if (!Sys().RealPath(folder.c_str(), resolved)) return {};
  if (resolved != "/") resolved += '/';
  return resolved + name;
}

TFileTime Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return {ts.tv_sec, ts.tv_nsec};
}

int RenameFile(const std::string& from, const std::string& to) {
  errno = 0;
  return Sys().Rename(from.c_str(), to.c_str()) == 0 ? 0 : ErrnoOr(EIO);
}

int CreateUniqueFile(const std::string& prefix, TFile& file, std::string& path) {
  // One source a thread, seeded once: a run that writes thousands of files draws from it.
  thread_local std::mt19937 random(std::random_device{}());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (int i = 0; i < 6; ++i) candidate += kLetters[pick(random)];
    int e = file.Open(candidate, TFileOpen::CreateExclusive);
    if (e == 0) {
      path = std::move(candidate);
      return 0;
    }
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
  TFile file;
  if (int e = file.Open(path, TFileOpen::ReadOnly)) return e;
  std::int64_t size = 0;
  if (int e = file.Size(size)) return e;
  std::string contents(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    if (int e = file.ReadAt(contents.data(), contents.size(), 0)) return e;
  }
  bytes = std::move(contents);
  return 0;
}

int WriteTemporaryBeside(const std::string& path, std::string_view bytes, std::string& temporary) {
  temporary.clear();
  TFile file;
  std::string name;
  if (int e = CreateUniqueFile(path + ".tmp", file, name)) return e;
  int e = bytes.empty() ? 0 : file.WriteAt(bytes.data(), bytes.size(), 0);
  if (e == 0) e = file.Sync();
  file.Close();
  if (e != 0) {
    RemoveFile(name);
    return e;
  }
  temporary = std::move(name);
  return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary;
  if (int e = WriteTemporaryBeside(path, bytes, temporary)) return e;
  if (int e = RenameFile(temporary, path)) {
    RemoveFile(temporary);
    return e;
  }
  SyncFolderOf(path);
  return 0;
}

}  // namespace platform
