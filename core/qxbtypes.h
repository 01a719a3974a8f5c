// Exceptions of the object store: the database error, whole-base failures and refused changes.
// Core library; compiled into every program and into the kernel library. Each class carries its
// message only: callers tell the kernel's and the client layer's errors apart by that text, and
// the last error number is read from the kernel or the open-database object, never from here.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

// Common root of the object store's exceptions; holds nothing but the message. The destructors are
// defined out of line so that each class's type information lives in one object file, and a catch
// in one shared object matches a throw from another.
class TqxbExceptionBase : public std::runtime_error {
 public:
  explicit TqxbExceptionBase(const std::string& message) : std::runtime_error(message) {}
  explicit TqxbExceptionBase(const char* message) : std::runtime_error(message) {}
  ~TqxbExceptionBase() override;
};

// Every database error. Message forms:
//   kernel:       "<file name>: qxb_Error <n> at (<page>,<cell>)"
//   client layer: "Error number: <n>"
//   named:        a fixed text such as "Too many controllers" or "#0 detected".
class QXB_Error : public TqxbExceptionBase {
 public:
  using TqxbExceptionBase::TqxbExceptionBase;
  ~QXB_Error() override;
};

// Failure of an operation on a whole base (keeping a copy).
class TqxbException : public TqxbExceptionBase {
 public:
  using TqxbExceptionBase::TqxbExceptionBase;
  ~TqxbException() override;
};

// A write, create or delete attempted through a read-only open-database object.
class TqxbAccessExc : public TqxbException {
 public:
  using TqxbException::TqxbException;
  ~TqxbAccessExc() override;
};

// An external-object record read as another record type ("ExtObjReading").
class TqxbExtObjException : public TqxbException {
 public:
  using TqxbException::TqxbException;
  ~TqxbExtObjException() override;
};

}  // namespace core
