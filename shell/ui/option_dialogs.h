// The two option dialogs: Environment options (the user's colours, marking, grid, undo limit,
// fonts and the format of real values) and Project Options (the open project's options, written
// to its settings file at once on OK). Workbench shell windows, Qt 6 Widgets; what they edit and
// what OK does is shell/core/options.h.
#pragma once

#include <QDialog>
#include <array>

#include "shell/core/ide_glob.h"
#include "shell/core/options.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace shell {

class TdEnvOpt : public QDialog {
 public:
  TdEnvOpt(const TIDEcfg& cfg, QWidget* parent = nullptr);
  // The choices as edited so far.
  TEnvOptEdit& Edit() { return edit_; }
  // After OK: writes the choices into `cfg`, sets the real format and saves the user's settings
  // at once. 0 or the error of the write.
  int Apply(TIDEcfg& cfg);

  QTabWidget* Pages;
  QSpinBox* UndoLimit;
  QListWidget* Elements;
  std::array<QToolButton*, 16> Swatches{};
  QCheckBox* MarkInh;
  QSpinBox* GridSize;
  QButtonGroup* FormatKind;  // ids: 0 general, 1 fixed, 2 exponent (the buttons' order)
  QSpinBox* Precision;
  QSpinBox* Digits;
  QLineEdit* WindowFont;
  QLineEdit* EditorFont;
  QPushButton* Ok;

 private:
  void ShowMark();
  void ShowFont(QLineEdit* edit, const TFontSpec& font);
  void ChooseFont(bool editor);
  TEnvOptEdit edit_;
};

class TdPrjOpt : public QDialog {
 public:
  TdPrjOpt(TWorkbench& bench, QWidget* parent = nullptr);
  // After OK: the options into the project, Build and Run by their rules, the settings file
  // written. 0 or the error of the write.
  int Apply();

  QTabWidget* Pages;
  QLineEdit* LibPath;
  QCheckBox* Pragma;
  QCheckBox* FullCheck;
  QCheckBox* Auto;
  QCheckBox* CheckBounds;
  QCheckBox* DebugInfo;
  QButtonGroup* Model;  // ids 0 application, 1 library, 2 Java
  QPushButton* Ok;
  QPushButton* Help;

 private:
  TWorkbench& bench_;
  TPrjOptForm form_;
};

class TMainQX3W;
// Gives the main window's Options (project) and Environment options commands their dialogs.
void InstallOptionCommands(TMainQX3W& window, TWorkbench& bench);

}  // namespace shell
