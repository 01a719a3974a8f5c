// The statements of QXL text that the passes read, gathered into the table the compilation's pass
// frame dispatches on (compiler/frame/qxlcomp.h). A statement reader is registered per pass under
// the code of its first keyword; a keyword without one reads as "Invalid project description".
// Compiler passes, free of Qt.
#pragma once

#include "compiler/frame/qxlcomp.h"

namespace compiler {

// The readers of every statement built so far, with the steps after pass 1 and after the passes.
TPassPlugins QxlPasses(const TQxlKeywords& keywords);

}  // namespace compiler
