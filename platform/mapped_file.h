// A file seen through a read-only view, locked against other openers.
// Platform layer. Owns the descriptor, the advisory lock and the view.
//
// Rules the owner relies on:
//   1. Open takes an exclusive lock (flock LOCK_EX, not waiting) for read-write access and a shared
//      one for read-only access; a file locked by another opener gives EWOULDBLOCK, and so does a
//      path that names another file once the lock is taken (the file was replaced meanwhile).
//   2. The view is a shared, read-only mapping of the file: it shows what the file holds, writes
//      through File() included, and is never written itself. It may be longer than the file; a byte
//      past the file's end must not be touched by the owner. When another program cuts the file
//      short, a read past the new end does not end the process: the part of the view it met shows
//      zeros from then on, and ViewMetCut() tells it, until the view is mapped again.
//   3. Remap maps the new length before it drops the old view: on failure the old view stays. The
//      view's address may change; no pointer into it survives.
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
  // Maps `length` bytes of the file from its start (rule 2); the file is not changed.
  int Map(std::size_t length);
  // Rule 3.
  int Remap(std::size_t length);
  int Sync();  // fsync of the file
  void Unmap();
  // Unmaps, unlocks and closes.
  void Close();
  // Trades files with `other`: descriptor, lock, access and view.
  void Swap(TMappedFile& other) noexcept;

  bool IsOpen() const { return file_.IsOpen(); }
  bool IsMapped() const { return view_ != nullptr; }
  TMapAccess Access() const { return access_; }
  const unsigned char* View() const { return view_; }
  // A read through the view met a part of the file cut off since it was mapped (rule 2).
  bool ViewMetCut() const;
  std::size_t ViewSize() const { return viewSize_; }
  // The descriptor, for reads and writes of the file.
  TFile& File() { return file_; }
  const TFile& File() const { return file_; }

  int FileSize(std::int64_t& size) const { return file_.Size(size); }
  int Truncate(std::int64_t size) { return file_.Truncate(size); }
  int Id(TFileId& id) const { return file_.Id(id); }
  int ModifiedTime(TFileTime& time) const { return file_.ModifiedTime(time); }
  int SetModifiedTime(const TFileTime& time) { return file_.SetModifiedTime(time); }

 private:
  TFile file_;                                // the descriptor, holding the lock
  TMapAccess access_ = TMapAccess::ReadOnly;  // how the file was opened
  unsigned char* view_ = nullptr;             // the mapping, nullptr when unmapped
  std::size_t viewSize_ = 0;                  // bytes mapped
  void* slot_ = nullptr;                      // the view's entry in the list of guarded views
};

}  // namespace platform
