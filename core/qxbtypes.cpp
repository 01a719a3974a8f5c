// Exceptions of the object store: the single home of their type information. Core library.
#include "core/qxbtypes.h"

namespace core {

TqxbExceptionBase::~TqxbExceptionBase() = default;
QXB_Error::~QXB_Error() = default;
TqxbException::~TqxbException() = default;
TqxbAccessExc::~TqxbAccessExc() = default;
TqxbExtObjException::~TqxbExtObjException() = default;

}  // namespace core
