// The kernel library's own translation unit: every name of the export table is declared by the
// public header. The code itself comes whole from the kernel and core libraries.
#include "kernel/qxbkernl.h"

#define QXB_EXPORT_ROW(ordinal, name) \
  static_assert((ordinal) >= 1 && (ordinal) <= 40 && sizeof(&name) != 0, #name);
#include "kernel/qxbkernl_exports.def"
