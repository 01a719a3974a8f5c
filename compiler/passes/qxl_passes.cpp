// The table of the passes' statement readers.
#include "compiler/passes/qxl_passes.h"

#include "compiler/passes/auto_layout.h"

namespace compiler {

TPassPlugins QxlPasses(const TQxlKeywords& keywords) {
  TPassPlugins plugins;
  // Project-level statements, classes, structures and layout statements register here; the
  // project frame alone (a project without statements) compiles with none.
  static_cast<void>(keywords);
  plugins.AutoLayout = [](TqxlCompiler& compiler) {
    AutoMapping(compiler.Base(), compiler.Root() != nullptr ? compiler.Root()->Id() : core::NilObjId);
  };
  return plugins;
}

}  // namespace compiler
