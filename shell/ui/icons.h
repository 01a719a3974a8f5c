// The workbench's pictures: one set of its own, drawn as SVG and kept as Qt resources
// (":/icons/<name>.svg"), for the tool buttons, the trees and the window icons of the shell and
// the editors. Names are the buttons' and images' names in any letter case ("btNew", "UMLCLASS").
// Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QIcon>
#include <string_view>

namespace shell {

// The picture `name`, drawn at 16, 24, 32 and 48 pixels; an empty icon for an unknown name.
// With the desktop's icons preferred, the desktop theme's icon of the same meaning comes first
// where the theme has one.
QIcon WorkbenchIcon(std::string_view name);

// Whether the set holds a picture named `name`.
bool HasWorkbenchIcon(std::string_view name);

// The desktop theme's icons as first choice (off: the workbench's own set only). The program
// turns it on when the environment variable QX30_DESKTOP_ICONS is 1.
void PreferDesktopIcons(bool prefer);

}  // namespace shell
