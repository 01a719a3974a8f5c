// The table of the passes' statement readers.
#include "compiler/passes/qxl_passes.h"

namespace compiler {

TPassPlugins QxlPasses(const TQxlKeywords& keywords) {
  TPassPlugins plugins;
  // Project-level statements, classes, structures and layout statements register here; the
  // project frame alone (a project without statements) compiles with none.
  static_cast<void>(keywords);
  return plugins;
}

}  // namespace compiler
