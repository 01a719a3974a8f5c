#include "core/Mem/work_vector.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace mathqxs {

namespace {

// A region of whole large pages: its start and length.
struct TRegion {
  void* p = nullptr;
  std::size_t bytes = 0;
};

// The large region the thread let go last, unmapped when the thread ends. A vector let go after
// that (one of static storage, at the program's end) is unmapped at once.
struct TKeptRegion {
  TRegion region;
  ~TKeptRegion();
};

thread_local TKeptRegion kept;
thread_local bool keptGone = false;  // trivial: readable after kept's end

TKeptRegion::~TKeptRegion() {
  if (region.p != nullptr) ::munmap(region.p, region.bytes);
  region = {};
  keptGone = true;
}

// bytes (a multiple of kRegion) aligned to kRegion: a mapping one region longer, whose head and
// tail beyond the aligned part are given back.
TRegion MapRegion(std::size_t bytes) {
  constexpr std::size_t align = TWorkVector::kRegion;
  const std::size_t over = bytes + align;
  void* raw = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + align - 1) & ~(std::uintptr_t{align} - 1);
  const std::size_t head = aligned - start;
  if (head != 0) ::munmap(raw, head);
  if (over - head > bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), over - head - bytes);
  void* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without large pages the region is ordinary memory
  return {p, bytes};
}

}  // namespace

void TWorkVector::assign(std::size_t n) {
  Release();
  if (n == 0) return;
  if (n > SIZE_MAX / sizeof(double) - kRegion) throw std::bad_alloc();
  const std::size_t bytes = n * sizeof(double);
  if (bytes < kLargeFrom) {
    data_ = new double[n]();
    size_ = n;
    return;
  }
  const std::size_t need = (bytes + kRegion - 1) / kRegion * kRegion;
  TRegion r;
  if (!keptGone && kept.region.p != nullptr && kept.region.bytes >= need) {
    r = kept.region;
    kept.region = {};
    std::memset(r.p, 0, bytes);
  } else {
    r = MapRegion(need);  // fresh anonymous memory reads as zeros
  }
  data_ = static_cast<double*>(r.p);
  size_ = n;
  mapped_ = r.bytes;
}

void TWorkVector::Release() {
  if (data_ == nullptr) return;
  if (mapped_ == 0) {
    delete[] data_;
  } else if (!keptGone && mapped_ > kept.region.bytes) {
    // The larger region is kept: the next vector is likely of the same problem.
    if (kept.region.p != nullptr) ::munmap(kept.region.p, kept.region.bytes);
    kept.region = {data_, mapped_};
  } else {
    ::munmap(data_, mapped_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace mathqxs
