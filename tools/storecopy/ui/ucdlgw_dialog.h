// The dialog listing what cannot be copied, asking whether to go on. Tools layer, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "tools/common/ui/tool_dialogs.h"

class QListWidget;
class QLabel;

namespace tools {

class TUCDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TUCDlg(QWidget* parent);
  // Shows `items`; 1 for Yes, 2 for No or the close box. With a script, the answer is its next
  // "continue" line ("yes" goes on; anything else, or none, stops).
  int Ask(const std::vector<std::string>& items, TAnswerScript* script);

  QListWidget* LB1;
  QLabel* Label1;
};

}  // namespace tools
