// The files of a base outside an open. Core library.
#include "core/store/qxbfiles.h"

namespace core {

int CopyBaseFile(const std::string& from, const std::string& to) {
  return kernel::CopyBaseFile(from, to);
}

TUndoFileReport ExamineUndoFile(const std::string& baseFile) {
  return kernel::ExamineUndoFile(baseFile);
}

}  // namespace core
