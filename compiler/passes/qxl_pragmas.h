// Layout statements (pragmas): the geometry of class boxes and their ports, instance boxes and
// their port placements, links, chart nodes, transitions, the initial-node marker and icons, read
// from the layout file in the layout pass and from the QXL text in pass 2. Each statement stores
// the object it changed; what no statement placed is left to the automatic layout. Compiler
// passes, free of Qt.
//
// Layout file (after the file frame's "project <name> is"):
//   "device" "class" C "is" { "pragma" class-pragma | chart-block | structure-block } "end" C ";"
//   chart-block     = "bchart" "class" B "is" { "pragma" chart-pragma } "end" B ";"
//   structure-block = "structure" { "pragma" structure-pragma | "override" }   (ends at any other
//                     lexem, which is left to the enclosing block)
//   "pragma" "device" "(" "_CTestBench" ")" "rectangle" list      the test bench's box
//   structure-block at the top level                              the test bench's structure
// Every failure of a statement is "Invalid PRAGMA-statement" unless a name does not resolve
// ("Undeclared identifier", at the name) or a block's frame is broken (the block's own message).
#pragma once

#include "compiler/frame/qxlcomp.h"
#include "compiler/passes/qxl_passes.h"
#include "model/classes/dc_obj.h"
#include "model/records/qxp.h"

namespace compiler {

// Pass-2 readers of a "pragma" statement inside the text: on entry "pragma" is current, on return
// the first lexem after the statement's ";".
// In a class body: "device(<class>)" box, icon point or icon value; "input(<p>)"/"output(<p>)"
// position or name point of the class's own port. `cls` is the object the caller stores later,
// so it is changed in place.
void PragmaInClass(TqxlCompiler& c, model::TideDevClass& cls);
// In a chart body: "node(<n>)", "transition(<t>)" of the chart's own elements, "initial(<chart>)".
// `chart` is changed in place (its InitPos) and stored.
void PragmaInBChart(TqxlCompiler& c, model::TBChart& chart);
// In a structure section of `cls` (the root class for the test bench): "device(<inst>)",
// "link(<link>)", "input(<inst>.<port>)"/"output(<inst>.<port>)".
void PragmaInStructure(TqxlCompiler& c, model::TideDevClass& cls);

// The placement of port `port` on instance `inst`: the one of that exact name in the instance's
// port list; else a new one named after the port of the instance's class (an input or an output
// as `input` says), with the port's name-label position, appended to the list. Empty when the
// class has no such port.
core::TQXBPtr<model::TItfInst> FindPortPlacement(model::TqxlBase& db, model::TDevInst& inst,
                                                 const std::string& port, bool input);

// The in-text readers as class items of pass 2 (pass 1 passes over them up to their ";").
void AddPragmaItems(TClassItemReaders& items);
// The layout pass's top-level statements: "device", "structure" and "pragma".
void AddPragmaPass(const TQxlKeywords& keywords, TPassPlugins& plugins);

}  // namespace compiler
