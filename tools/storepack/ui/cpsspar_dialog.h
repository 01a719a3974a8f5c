// The parameter dialog of storepack: the path of the base to compress, typed or browsed.
// Tools layer, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <string>

#include "tools/common/ui/tool_dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tools {

class TPARAMdlg : public QDialog {
  Q_OBJECT
 public:
  explicit TPARAMdlg(QWidget* parent);
  // Shows `path`; on OK (modal result 1) `path` takes the edited text. With a script, its next
  // "path" line is typed and OK pressed; with none left, Cancel is pressed.
  bool Ask(std::string& path, TAnswerScript* script);
  // Browse: an open-file dialog for bases, starting in the program's folder.
  void BROWSEbutClick();

  QLabel* PATHlabel;
  QLineEdit* PATH;
  QPushButton* BROWSEbut;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

}  // namespace tools
