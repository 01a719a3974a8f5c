// Work vectors of the step loops: n doubles, zeroed when taken.
// Numerics core (internal; library sources and their white-box tests only).
//
// A vector of a megabyte or more lies in memory of its own: whole 2 MB regions, aligned to 2 MB
// and marked for large pages, so that a step's passes over the stage vectors of a large model
// walk few page translations (a 4 KB page per 512 doubles would be thousands a pass). Where the
// system offers no large pages the regions serve as ordinary memory. A smaller vector is heap
// memory. The last large region a thread let go is kept for its next vector, so that a caller
// who integrates row by row does not map and fault the same megabytes in again for each row.
#ifndef QX_NUMERICS_CORE_MEM_WORK_VECTOR_H
#define QX_NUMERICS_CORE_MEM_WORK_VECTOR_H

#include <cstddef>

namespace mathqxs {

class TWorkVector {
 public:
  // Vectors of at least this many bytes take large-page regions.
  static constexpr std::size_t kLargeFrom = std::size_t{1} << 20;
  // The size and alignment of a large page.
  static constexpr std::size_t kRegion = std::size_t{2} << 20;

  TWorkVector() = default;
  explicit TWorkVector(std::size_t n) { assign(n); }
  ~TWorkVector() { Release(); }
  TWorkVector(const TWorkVector&) = delete;
  TWorkVector& operator=(const TWorkVector&) = delete;

  // n zeroed doubles; what the vector held is let go. Throws std::bad_alloc when the memory
  // cannot be had.
  void assign(std::size_t n);

  double* data() { return data_; }
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  double& operator[](std::size_t i) { return data_[i]; }
  const double& operator[](std::size_t i) const { return data_[i]; }
  // True when the vector lies in a large-page region.
  bool InLargePages() const { return mapped_ != 0; }

 private:
  void Release();

  double* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of the region, 0 for heap memory
};

}  // namespace mathqxs

#endif  // QX_NUMERICS_CORE_MEM_WORK_VECTOR_H
