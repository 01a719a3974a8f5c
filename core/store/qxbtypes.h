// Exceptions of the object store: the database error, whole-base failures and refused changes.
// Core library. The database error, the whole-base failure and the external-object failure are
// the kernel's own classes (one hierarchy in the process, its type information exported from the
// kernel library); the client layer adds the refusal of changes on a read-only base. Each class
// carries its message: callers tell the kernel's and the client layer's errors apart by that text.
#pragma once

#include <string>

#include "kernel/qxbkernc.h"

namespace core {

// Common root of the object store's exceptions.
using kernel::TqxbExceptionBase;

// Every database error. Message forms:
//   kernel:       "<file name>: qxb_Error <n> at (<page>,<cell>)"
//   client layer: "Error number: <n>"
//   named:        a fixed text such as "Too many controllers" or "#0 detected".
using kernel::QXB_Error;

// Failure of an operation on a whole base (keeping a copy).
using kernel::TqxbException;

// An external-object record read as another record type ("ExtObjReading").
using kernel::TqxbExtObjException;

// A write, create or delete attempted through a read-only open-database object.
class QXB_API TqxbAccessExc : public TqxbException {
 public:
  using TqxbException::TqxbException;
  ~TqxbAccessExc() override;
};

// What a kernel error met while reading a record says of that record, in words (the record is
// "it": "its chain ends before its length is reached"; a broken free-cell list is the base's);
// nullptr for a number that tells no fault of a record. Every program words these errors so.
const char* KernelErrorWords(int number);

// What an error of the client layer ("Error number: <n>") says, in words; nullptr for a number the
// client layer does not raise.
const char* ClientErrorWords(int number);

}  // namespace core
