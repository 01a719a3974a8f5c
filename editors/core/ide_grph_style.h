// The colours and grid a diagram takes from the workbench's configuration: the mark switch, the
// pens of own, inherited and overriding elements, and the grid step of the mouse editing.
// Editors core (no Qt).
#pragma once

#include "editors/core/ide_grph.h"
#include "shell/core/ide_cfg.h"

namespace editors {

// `base` (the selection colours the view chose) with the configuration's switch, colours and
// grid; a grid below 1 counts as 1.
TDiagramStyle DiagramStyleOf(const shell::TIDEcfg& cfg, TDiagramStyle base = {});

}  // namespace editors
