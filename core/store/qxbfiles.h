// The files of a base as programs handle them outside an open: a base copied as a base of its own
// (the template a new project starts from, a working copy), and what the undo file beside a base
// is before anything opens it. Core library, over the kernel's file level; offered by the kernel
// library to every program.
#pragma once

#include <string>

#include "kernel/qxbkernc.h"

namespace core {

using kernel::TUndoFileKind;
using kernel::TUndoFileReport;

// Copies the base file `from` to `to` as a base of its own (a salt of its own in page 1, so that
// no undo file made for `from` is ever applied to the copy); written beside `to`, synced and
// renamed over it, nothing left on failure. 0 or the errno of the call that failed; a `from` that
// is no regular file is refused at once.
int CopyBaseFile(const std::string& from, const std::string& to);

// What the undo file beside the base file `baseFile` is, as the next open of the base takes it:
// none, the way back to the base's last save, or one that no open applies (made for another file,
// of an older form that names no base, damaged, no regular file, unreadable), with words naming
// it. Reads only; never waits for a named pipe.
TUndoFileReport ExamineUndoFile(const std::string& baseFile);

}  // namespace core
