#include "editors/core/ide_grph_style.h"

#include <algorithm>

namespace editors {

TDiagramStyle DiagramStyleOf(const shell::TIDEcfg& cfg, TDiagramStyle base) {
  base.MarkInh = cfg.MarkInh;
  base.OwnColor = cfg.OwnColor;
  base.InheritedColor = cfg.InheritedColor;
  base.OverridedColor = cfg.OverridedColor;
  base.Grid = std::max<int>(1, cfg.Grid);
  return base;
}

}  // namespace editors
