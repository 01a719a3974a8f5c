// The file level of an open base, shared by its files: where the undo file's records start, and
// the salt and digest that tie an undo file to the base it was made for.
// Kernel layer, part of the storage engine; included only by the kernel's file-level files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qxbkernc.h"
#include "platform/byte_order.h"

namespace kernel {

// Where the records of the undo file start: slot 1, the first after the header.
inline constexpr std::int64_t kUndoRecordsFrom = PageSize;

// The salt of a base: bytes 3-10 of its first page. Every base gets one of its own where it is
// made (CreateBase) or copied (KeepTo, CopyBaseFile), so that an undo file made for the base it
// was copied from is never taken for its own; bases of older builds may hold 0 or a shared one.
inline constexpr std::size_t kSaltAt = 3;
inline std::uint64_t BaseSalt(const std::uint8_t* firstPage) {
  return platform::LoadLe64(firstPage + kSaltAt);
}

// A random salt, neither 0 nor `other`.
std::uint64_t NewSalt(std::uint64_t other);

// The digest of a base from the sums of its pages 1..n, in page order.
std::uint64_t DigestOfSums(const std::uint64_t* sums, std::uint32_t n);

}  // namespace kernel
