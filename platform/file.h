// Plain files through the system-call seam: an owning descriptor with whole reads and writes,
// and the few path services the kernel needs (exists, delete, copy, canonical path, identity).
// Platform layer. Every function answers 0 or a system error code (errno value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct TIoBuffer;  // platform/syscalls.h

// How TFile::Open opens a file.
enum class TFileOpen {
  ReadOnly,         // existing file, read only
  ReadWrite,        // existing file, read and write
  CreateTruncate,   // read and write; created when missing, emptied when present
  CreateExclusive,  // read and write; fails with EEXIST when present
  // An existing regular file, read only. Anything else at the name is refused without waiting for
  // it (a named pipe would block the open): EISDIR for a folder, ENXIO for a named pipe, a socket
  // or a device (FileKindWords tells which).
  ReadRegular,
};

// What stands at `path` when it is no regular file, in words ("a folder", "a named pipe", "a
// socket", "a device"); empty for a regular file or a name that leads nowhere.
std::string FileKindWords(const std::string& path);

// Identity of a file on its file system (device and inode).
struct TFileId {
  std::uint64_t device = 0;  // st_dev
  std::uint64_t inode = 0;   // st_ino
  bool operator==(const TFileId&) const = default;
};

// Modification time of a file.
struct TFileTime {
  std::int64_t sec = 0;   // seconds since 1970 (UTC)
  std::int64_t nsec = 0;  // 0..999999999
};

// An open file descriptor; closed by the destructor. Move-only.
class TFile {
 public:
  TFile() = default;
  ~TFile();
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  int Open(const std::string& path, TFileOpen how);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Whole transfers: short counts and EINTR are retried; a read past the end gives EIO.
  int ReadAt(void* buffer, std::size_t count, std::int64_t offset) const;
  int WriteAt(const void* buffer, std::size_t count, std::int64_t offset);
  // The buffers one after the other from `offset`, in as few calls as the system allows.
  int WriteAt(const TIoBuffer* buffers, std::size_t count, std::int64_t offset);

  int Size(std::int64_t& size) const;
  int Truncate(std::int64_t size);
  int DataSync();  // fdatasync
  int Sync();      // fsync
  int Id(TFileId& id) const;
  int ModifiedTime(TFileTime& time) const;
  int SetModifiedTime(const TFileTime& time);

 private:
  int fd_ = -1;  // -1 when closed
};

bool FileExists(const std::string& path);
// Whether `path` names a folder (a symbolic link to one included).
bool IsFolder(const std::string& path);
// Why a path given where a file is expected names none, told the same in every program: the
// path followed by " is a folder" when it names a folder; empty otherwise.
std::string FolderGivenText(const std::string& path);
int RemoveFile(const std::string& path);  // ENOENT counts as success
int FileIdOf(const std::string& path, TFileId& id);
// Copies `from` to `to`: the bytes go to a new file beside `to`, which is synced and renamed over
// `to`. On failure that file is removed and `to` is left as it was. A `from` that is no regular
// file is refused at once (TFileOpen::ReadRegular).
int CopyFile(const std::string& from, const std::string& to);
// fsync of the folder holding `path`, so that a created, renamed or deleted name is durable.
int SyncFolderOf(const std::string& path);
// The canonical absolute path of `path`: symbolic links, "." and ".." resolved. When the file does
// not exist, its folder is resolved and the last name appended. Empty when the folder is missing.
std::string CanonicalPath(const std::string& path);
// The current time.
TFileTime Now();

// Renames `from` to `to`, replacing `to` when present.
int RenameFile(const std::string& from, const std::string& to);
// Creates a new, empty file named `prefix` followed by six random letters and digits, and opens
// it for reading and writing; `path` receives its name. Never opens a file that existed.
int CreateUniqueFile(const std::string& prefix, TFile& file, std::string& path);
// The whole contents of `path`.
int ReadWholeFile(const std::string& path, std::string& bytes);
// Writes `bytes` to a new file beside `path` (its name is `path` followed by ".tmp" and six random
// letters and digits) and syncs it; `temporary` receives its name. On failure no such file is
// left and `temporary` is empty.
int WriteTemporaryBeside(const std::string& path, std::string_view bytes, std::string& temporary);
// Replaces the contents of `path` by `bytes` so that a reader, also after a crash, finds either
// the old file or the new one, never a part: the bytes go to a uniquely named file in the same
// folder, which is synced and renamed over `path`. On failure the temporary file is removed and
// `path` is left as it was.
int WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace platform
