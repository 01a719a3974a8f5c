// Exceptions of the object store: the home of the client layer's own class's type information,
// and the kernel's error numbers in words. Core library.
#include "core/store/qxbtypes.h"

namespace core {

TqxbAccessExc::~TqxbAccessExc() = default;

const char* KernelErrorWords(int number) {
  switch (number) {
    case kernel::ErrTooManyPages:
      return "it would need more pages than a base may have";
    case kernel::ErrAccessDenied:
      return "a cell of its chain is of another record type or free";
    case kernel::ErrInvalidObjId:
      return "its chain runs out of the file, or the id names no cell of it";
    case kernel::ErrNotHeadCell:
      return "it starts at a continuation cell";
    case kernel::ErrLengthOverflow:
    case kernel::ErrObjectTooLarge:
      return "its length is beyond any record";
    case kernel::ErrBrokenChain:
      return "its chain is broken: a cell it leads to is no continuation cell";
    case kernel::ErrChainTooShort:
      return "its chain ends before its length is reached";
    case kernel::ErrObjectDeleted:
      return "it is deleted";
    case kernel::ErrWrongObjType:
      return "its record type is not the one the record referring to it expects";
    case kernel::ErrBadFreeList:
      return "the free-cell list is broken";
    default:
      return nullptr;
  }
}

}  // namespace core
