// The place and size of an editor window that a window layout keeps: its MDI frame's bounds
// under "LEFT", "TOP", "HEIGHT", "WIDTH" and its maximised state under "MAXIMIZED". Editors
// windows, Qt 6 Widgets; the keys and their order are those of the stored layouts.
#pragma once

#include <QMdiSubWindow>
#include <QWidget>
#include <string>

#include "platform/ini_file.h"

namespace editors {

// The widget whose bounds a window layout keeps: the MDI frame when there is one.
inline QWidget* MdiFrameOf(QWidget* window) {
  return qobject_cast<QMdiSubWindow*>(window->parentWidget()) != nullptr ? window->parentWidget()
                                                                         : window;
}

// "LEFT", "TOP", "HEIGHT", "WIDTH" of the window's frame, in that order.
inline void SaveBounds(platform::TIniFile& ini, const std::string& section, QWidget* window) {
  const QWidget* f = MdiFrameOf(window);
  ini.WriteInteger(section, "LEFT", f->x());
  ini.WriteInteger(section, "TOP", f->y());
  ini.WriteInteger(section, "HEIGHT", f->height());
  ini.WriteInteger(section, "WIDTH", f->width());
}

// The frame's bounds from those keys (defaults 0, 0, `height`, `width`).
inline void LoadBounds(const platform::TIniFile& ini, const std::string& section,
                       QWidget* window, int height, int width) {
  MdiFrameOf(window)->setGeometry(static_cast<int>(ini.ReadInteger(section, "LEFT", 0)),
                                  static_cast<int>(ini.ReadInteger(section, "TOP", 0)),
                                  static_cast<int>(ini.ReadInteger(section, "WIDTH", width)),
                                  static_cast<int>(ini.ReadInteger(section, "HEIGHT", height)));
}

// The frame's bounds, then "MAXIMIZED": the whole place a layout keeps of a window.
inline void SavePlace(platform::TIniFile& ini, const std::string& section, QWidget* window) {
  SaveBounds(ini, section, window);
  ini.WriteBool(section, "MAXIMIZED", MdiFrameOf(window)->isMaximized());
}

// The frame maximised when "MAXIMIZED" says so, else at its saved bounds (defaults 0, 0,
// `height`, `width`).
inline void LoadPlace(const platform::TIniFile& ini, const std::string& section, QWidget* window,
                      int height, int width) {
  if (ini.ReadBool(section, "MAXIMIZED", false))
    MdiFrameOf(window)->showMaximized();
  else
    LoadBounds(ini, section, window, height, width);
}

}  // namespace editors
