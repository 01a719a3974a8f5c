// A seam that records what reaches the files under one folder, so that a trial can rebuild them
// as a kill -9 or a power loss after any number of system calls would leave them.
// Test support, above platform/. Every call goes on to another seam (the trial's, with its faults);
// the files as they lie when recording starts are taken as durable.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/syscalls.h"

namespace qxtest {

// How the files end at a cut.
enum class TCut {
  Kill,           // kill -9: every write the calls made is kept (the page cache survives)
  PowerLossNone,  // power loss: only what a sync made durable; a name made or removed since its
                  // folder's last sync may or may not be there
  PowerLossSome,  // power loss: what was synced, and of each unsynced write each 4 KB block on its
                  // own kept or lost (a torn page); each unsynced truncation kept or lost
};
const char* CutName(TCut cut);

// A fresh folder for the files of a trial whose disk the model below stands for: on the
// shared-memory file system where there is one (its syncs cost nothing), else under the system's
// temporary folder. Removed with its contents at the end.
class TModelDiskDir {
 public:
  TModelDiskDir();
  ~TModelDiskDir();
  TModelDiskDir(const TModelDiskDir&) = delete;
  TModelDiskDir& operator=(const TModelDiskDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;  // absolute
};

class TCrashDisk : public platform::TSysCalls {
 public:
  // Passes every call to `inner`; records the files under `root` (an absolute folder).
  TCrashDisk(platform::TSysCalls& inner, std::string root);

  // Starts recording afresh: the files as they lie now are durable, and no call is counted.
  void Start();
  // Calls counted since Start (of every kind, also those outside the folder), up to Stop.
  int Calls() const;
  // Ends the calls a cut may fall between: what follows (a look at the files) is not cut into.
  void Stop();

  // The files under the folder after the first `calls` calls since Start and a cut (`seed`
  // draws what a power loss keeps): path -> bytes. Files the calls never touched are not named.
  std::map<std::string, std::string> FilesAt(int calls, TCut cut, std::uint64_t seed) const;
  // The paths the calls touched (made, written, removed, renamed, synced).
  std::vector<std::string> Touched() const;

  int Open(const char* path, int flags, int mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t count) override;
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override;
  std::int64_t PRead(int fd, void* buffer, std::size_t count, std::int64_t offset) override;
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) override;
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override;
  int FTruncate(int fd, std::int64_t length) override;
  int FStat(int fd, platform::TFileStat& st) override;
  int Stat(const char* path, platform::TFileStat& st) override;
  void* MMap(std::size_t length, platform::TProtection protection, int fd) override;
  int MUnmap(void* address, std::size_t length) override;
  int MSync(void* address, std::size_t length) override;
  int FSync(int fd) override;
  int FDataSync(int fd) override;
  int Flock(int fd, int operation) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int FUtimens(int fd, std::int64_t sec, std::int64_t nsec) override;
  bool RealPath(const char* path, std::string& resolved) override;
  void Point(std::string_view name) override;

 private:
  // One change of the files, in the order the calls made it.
  struct TOp {
    enum class TKind { Known, Create, Write, Truncate, Sync, Unlink, Rename, FolderSync };
    TKind kind = TKind::Write;
    int call = 0;        // the calls counted before the one that made it
    int file = -1;       // the file (an index of the files met), -1 for names and folders
    std::string path;    // Known, Create, Unlink: the name; Rename: from; FolderSync: the folder
    std::string to;      // Rename: the new name
    std::int64_t at = 0;  // Write: offset; Truncate: the new length
    std::string data;    // Write: the bytes; Known: the file's bytes when first met
  };

  bool Under(const std::string& path) const;
  // The file now at `path` (met for the first time: its bytes as they lie, durable); -1 when no
  // file is there.
  int FileAt(const std::string& path);
  // The file a descriptor writes into, -1 when none under the folder.
  int FileOfDescriptor(int fd);
  int Count();
  void Log(TOp op);
  void LogWrite(int call, int file, const platform::TIoBuffer* buffers, int count,
                std::int64_t offset, std::int64_t written);
  int Synced(int fd, bool whole);

  platform::TSysCalls& inner_;
  std::string root_;                  // absolute, without a trailing slash
  mutable std::mutex mutex_;          // guards what follows
  int calls_ = 0;
  int stopped_ = -1;                  // Calls() from Stop on, -1 before
  int files_ = 0;                     // files met
  std::map<std::string, int> names_;  // path -> file, as the calls left the names
  std::map<int, int> fdFiles_;        // descriptor -> file
  std::map<int, std::string> fdFolders_;  // descriptor -> folder opened
  std::vector<TOp> ops_;
};

}  // namespace qxtest
