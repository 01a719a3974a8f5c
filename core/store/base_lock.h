// The base lock (LockQXBase) of one kernel user, held for a scope: other users' calls on the base
// wait meanwhile, and taking it waits while another user holds it.
// Core layer: used by the client-layer units that make a series of kernel calls under the lock.
// Unlocking never raises.
#pragma once

#include <cstdint>

#include "kernel/qxbkernl.h"

namespace core {

class TBaseLockScope {
 public:
  TBaseLockScope(std::int32_t base, std::int32_t user) : base_(base), user_(user) {
    ::LockQXBase(base_, user_);
  }
  ~TBaseLockScope() { ::UnLockQXBase(base_, user_); }
  TBaseLockScope(const TBaseLockScope&) = delete;
  TBaseLockScope& operator=(const TBaseLockScope&) = delete;

 private:
  std::int32_t base_;  // kernel base handle
  std::int32_t user_;  // kernel user number, the lock's owner
};

}  // namespace core
