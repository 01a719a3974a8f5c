// A file seen through a private view, locked against other openers.
// Platform layer. Owns the descriptor, the advisory lock and the view.
//
// Rules the owner relies on:
//   1. Open takes an exclusive lock (flock LOCK_EX, not waiting) for read-write access and a shared
//      one for read-only access; a file locked by another opener gives EWOULDBLOCK.
//   2. The view is a copy-on-write mapping of the file inside a range of addresses reserved by Map:
//      a change made in the view stays private to the process until WriteBack writes it to the
//      file. Nothing reaches the file by itself.
//   3. Extend makes more of the reserved range usable, as zero memory: the view never moves while
//      it is mapped, and the file is not touched. Only Map and Unmap move or drop it.
//   4. Release drops the private copies of a range that the file already holds (after WriteBack),
//      so that the range reads the file again and costs no private memory.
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
  // Reserves `reserve` bytes of addresses (when so many cannot be had: only `fileBytes`) and maps
  // the file's first `fileBytes` bytes at their start, copy-on-write (rule 2). ViewSize() is then
  // fileBytes. The file must hold at least fileBytes bytes.
  int Map(std::size_t fileBytes, std::size_t reserve);
  // Makes the view `size` bytes long (rule 3); ENOMEM beyond the reservation.
  int Extend(std::size_t size);
  // Writes bytes [at, at + n) of the view to the same place in the file (extending it).
  int WriteBack(std::size_t at, std::size_t n);
  // Rule 4 for bytes [at, at + n), written back before; `at` and `n` multiples of the system's page
  // size. A range past the file-backed part is taken into it only when it follows that part.
  int Release(std::size_t at, std::size_t n);
  int Sync();  // fsync of the file
  void Unmap();
  // Unmaps, unlocks and closes.
  void Close();

  bool IsOpen() const { return file_.IsOpen(); }
  bool IsMapped() const { return view_ != nullptr; }
  TMapAccess Access() const { return access_; }
  unsigned char* View() const { return view_; }
  std::size_t ViewSize() const { return viewSize_; }
  std::size_t Reserved() const { return reserved_; }
  // The descriptor, for transfers that bypass the view (the view does not see them until
  // Release, or the next Map).
  TFile& File() { return file_; }

  int FileSize(std::int64_t& size) const { return file_.Size(size); }
  int Truncate(std::int64_t size) { return file_.Truncate(size); }
  int Id(TFileId& id) const { return file_.Id(id); }
  int ModifiedTime(TFileTime& time) const { return file_.ModifiedTime(time); }
  int SetModifiedTime(const TFileTime& time) { return file_.SetModifiedTime(time); }

 private:
  TFile file_;                                // the descriptor, holding the lock
  TMapAccess access_ = TMapAccess::ReadOnly;  // how the file was opened
  unsigned char* view_ = nullptr;             // start of the reservation, nullptr when unmapped
  std::size_t viewSize_ = 0;                  // usable bytes of the view
  std::size_t reserved_ = 0;                  // bytes of addresses reserved
  std::size_t fileMapped_ = 0;                // bytes at the start backed by the file
};

}  // namespace platform
