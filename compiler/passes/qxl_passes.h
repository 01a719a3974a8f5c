// The statements of QXL text that the passes read, gathered into the table the compilation's pass
// frame dispatches on (compiler/frame/qxlcomp.h). A statement reader is registered per pass under
// the code of its first keyword; a keyword without one reads as "Invalid project description".
// Compiler passes, free of Qt.
//
// Project-level statements: constants, functions and procedures (declared in pass 1 with their
// bodies passed over, compiled in pass 2), imports, device classes (with superclasses resolved at
// the end of pass 1) and the test bench's structure. In a structure, "override" written directly
// before an instance name ("override m1(k=2);") or before "link" ("override link L;") belongs to
// that one entry, which redefines the superclass chain's instance or link of that name (Ancestor
// set; the instance takes the inherited class); before anything else it puts the rest of the
// section in override mode. The behaviour items of a class ("continuous",
// "bchart") and the layout statements inside classes and structures plug in through
// TClassItemReaders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "compiler/frame/qxlcomp.h"
#include "model/classes/dc_obj.h"
#include "model/names/qx_var_proc.h"

namespace compiler {

// Reads one item of a class: on entry its first keyword is current; on return the first lexem
// after it.
using TClassItemReader = std::function<void(TqxlCompiler&, model::TideDevClass&)>;

// The readers of the items that belong to behaviours and layout, per pass (0 pass 1, 1 pass 2).
// A behaviour keyword without a reader: pass 1 passes over the item as the text rules say
// (a continuous behaviour up to its first "end", a chart up to "end" and its name), pass 2
// refuses it ("Invalid continuous behavior description"). A layout statement ("pragma") without
// a reader is passed over up to its ";".
struct TClassItemReaders {
  std::map<std::int32_t, TClassItemReader> Behavior[2];
  TClassItemReader ClassPragma[2];
  TClassItemReader StructurePragma[2];
};

// The section routines of a class, for the readers of its behaviours (local states and local
// functions). Pass 0: declarations; pass 1: values, comments and bodies. On entry the section's
// keyword ("state", "function", "procedure") is current; on return the first lexem after it.
// A declaration section of `kind` into `list`, declared in `scope`.
void ReadDeclarationSection(TqxlCompiler& c, model::TideVarProc& scope,
                            const core::TQXBObjClass& kind, core::TqxbList& list, int pass);
// One function or procedure of `cls` (of `behavior` when not nil) into `list`.
void ReadFunctionItem(TqxlCompiler& c, model::TqxDevClass& cls, model::TBehavior* behavior,
                      core::TqxbList& list, int pass);

// The readers of every statement built so far (the layout file's blocks included), with the steps
// after pass 1 and after the passes; the layout statements inside classes and structures are read
// in pass 2.
TPassPlugins QxlPasses(const TQxlKeywords& keywords);
// The same with the class items of `items` only.
TPassPlugins QxlPassesWith(const TQxlKeywords& keywords, TClassItemReaders items);

}  // namespace compiler
