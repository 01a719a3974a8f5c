// A check that repeated calls of the library release the heap blocks they take: the bytes in
// use (or, under AddressSanitizer, the blocks the leak checker finds) after many rounds of the
// calls equal those after one round.
#ifndef QX_TESTS_NUMERICS_HEAP_CHECK_H
#define QX_TESTS_NUMERICS_HEAP_CHECK_H

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace mathqxs_test {

template <class F>
void ExpectHeapSteady(F round, int rounds) {
  // First-use allocations of the libraries below; the first round also loads LAPACK, whose
  // allocations leave the allocator's free lists settled only after a second.
  round();
  round();
#if defined(__SANITIZE_ADDRESS__)
  for (int i = 0; i < rounds / 10 + 1; ++i) round();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < rounds; ++i) round();
  EXPECT_EQ(mallinfo2().uordblks, before);
#endif
}

}  // namespace mathqxs_test

#endif
