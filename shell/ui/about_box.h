// The about box: the workbench's picture, title, version and release date, and a link to the
// help contents; any key or a mouse press on the box closes it. The Help menu's About makes a
// new one for each showing. Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QFrame;
class QLabel;

namespace shell {

inline constexpr const char* kVersionText = "Version 3.0";
inline constexpr const char* kReleaseDate = "15.12.2026";

// The workbench's picture (a switching trajectory over its guard line), `size` pixels; the
// about box and the splash window show it.
QPixmap WorkbenchPicture(const QSize& size, bool withTitle);

class TAboutBox : public QDialog {
 public:
  // The link names the help contents under `homeDir`.
  explicit TAboutBox(const std::string& homeDir, QWidget* parent = nullptr);

  QFrame* Panel1;
  QLabel* Version;
  QLabel* Date;
  QLabel* Label4;  // the link; a click opens its text
  QLabel* Image1;
  // Opens the link's address (the desktop's default action; tests replace it).
  std::function<void(const QString&)> OpenLink;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace shell
