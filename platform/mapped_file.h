// A file mapped whole into memory, locked against other openers.
// Platform layer. Owns the descriptor, the advisory lock and the mapping.
//
// Rules the owner relies on:
//   1. Open takes an exclusive lock (flock LOCK_EX, not waiting) for read-write access and a shared
//      one for read-only access; a file locked by another opener gives EWOULDBLOCK.
//   2. The file is extended (ftruncate) before a larger view is mapped, so no mapped byte lies past
//      the end of the file.
//   3. Grow maps the new size before it drops the old view: on failure the old view and the old
//      file size stay as they were. The view's address may change; no pointer into it survives.
//   4. Flush is msync (synchronous) followed by fsync.
// Every method answers 0 or a system error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform {

enum class TMapAccess { ReadOnly, ReadWrite };

class TMappedFile {
 public:
  TMappedFile() = default;
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // Opens and locks an existing file (rule 1). Nothing is mapped yet.
  int Open(const std::string& path, TMapAccess access);
  // Maps `size` bytes; a writable file shorter than that is extended first (rule 2).
  int Map(std::size_t size);
  // Extends the file to `size` bytes and maps it whole (rules 2, 3).
  int Grow(std::size_t size);
  int Flush();  // rule 4
  void Unmap();
  // Unmaps, unlocks and closes.
  void Close();

  bool IsOpen() const { return file_.IsOpen(); }
  bool IsMapped() const { return view_ != nullptr; }
  TMapAccess Access() const { return access_; }
  unsigned char* View() const { return view_; }
  std::size_t ViewSize() const { return viewSize_; }

  int FileSize(std::int64_t& size) const { return file_.Size(size); }
  // Cuts or extends the file; only while unmapped or within the view.
  int Truncate(std::int64_t size) { return file_.Truncate(size); }
  int Id(TFileId& id) const { return file_.Id(id); }
  int ModifiedTime(TFileTime& time) const { return file_.ModifiedTime(time); }
  int SetModifiedTime(const TFileTime& time) { return file_.SetModifiedTime(time); }

 private:
  TFile file_;                                // the descriptor, holding the lock
  TMapAccess access_ = TMapAccess::ReadOnly;  // how the file was opened
  unsigned char* view_ = nullptr;             // the mapping, nullptr when unmapped
  std::size_t viewSize_ = 0;                  // bytes mapped
};

}  // namespace platform
