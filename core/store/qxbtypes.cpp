// Exceptions of the object store: the home of the client layer's own class's type information.
// Core library.
#include "core/store/qxbtypes.h"

namespace core {

TqxbAccessExc::~TqxbAccessExc() = default;

}  // namespace core
