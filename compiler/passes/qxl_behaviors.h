// The behaviour items of a class's "behavior" group as the passes read them: continuous behaviours
// (local states and functions, equations, the "find" list of algebraic unknowns and their balance)
// and behaviour charts (local states and functions, nodes and transitions with their events, guards
// and actions, redefinitions of inherited ones by "override"). Compiler passes, free of Qt.
//
// Pass 1 creates each behaviour with its comment, local states and local functions and passes
// over its body; pass 2 compiles the body. The main chart is the one the class statement made:
// pass 1 knows it by "main" in any letter case, pass 2 only by the exact name. A main chart may
// have local states and functions in both passes (the export writes them).
// Transitions written without a name are named "Tr_" + their number in the chart.
#pragma once

#include <array>
#include <functional>

#include "compiler/passes/qxl_passes.h"
#include "model/records/qxp.h"

namespace compiler {

// Reads a layout statement inside a chart: on entry "pragma" is current; on return the first
// lexem after the statement.
using TChartPragmaReader =
    std::function<void(TqxlCompiler&, model::TideDevClass&, model::TBChart&)>;

// Registers the readers of "continuous" and "bchart" for both passes in `items`.
// `chartPragma[pass]` reads the layout statements of a chart in that pass (0 pass 1, 1 pass 2);
// without one they are passed over up to their ";". Answers the step to run at the end of pass
// 2: InheritInitialNodes, then the refusal of a chart that a node runs while it has no initial
// node (nothing in it would ever run), at the node's "do".
std::function<void(TqxlCompiler&)> AddBehaviorReaders(
    const TQxlKeywords& keywords, TClassItemReaders& items,
    std::array<TChartPragmaReader, 2> chartPragma = {});

// After pass 2: a chart of the project that extends another chart of the project and has no
// initial node gets the inherited one, or its own redefinition of it when it has one, whatever
// the order of the classes in the text; charts extending those follow.
void InheritInitialNodes(TqxlCompiler& c);

}  // namespace compiler
