// Exceptions of the object store: the home of the client layer's own class's type information,
// and the kernel's error numbers in words. Core library.
#include "core/store/qxbtypes.h"

namespace core {

// Defined out of line so that, where compilers follow the key-function rule, the virtual table and
// type information are emitted in this unit alone. Defaulted in the header, they would be emitted
// by each unit that needs them.
TqxbAccessExc::~TqxbAccessExc() = default;

// The results are string literals: they live as long as the library is loaded and must not be
// freed.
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
    // Both length errors share one wording, so the text alone does not tell them apart.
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
    // Callers must test for null before printing.
    default:
      return nullptr;
  }
}

const char* ClientErrorWords(int number) {
  switch (number) {
    case 69:
      return "a record was read while no base was open";
    case 71:
      return "a record is of another kind than the record referring to it expects";
    case 74:
      return "a list position lies outside the list, or the list is full";
    case 76:
      return "a record that must be there is missing: a reference to it is empty";
    case 77:
      return "a formula holds a part of no known kind";
    case 81:
      return "its project schema is of an earlier version";
    // Numbers between the listed ones land here too: 70 gives nullptr, just as 0 does.
    default:
      return nullptr;
  }
}

}  // namespace core
