// The formula calculator window: the grid of shell/core/calculator.h in a string grid with its
// pop-up menu, in-place editing (Enter evaluates, Escape restores), classes dropped on the class
// column or picked with the class chooser, and the window fitted to the grid. Only one exists;
// the Tools menu opens it and the Help menu's About shows the about box (InstallSmallWindows).
// Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QPointer>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "shell/core/calculator.h"
#include "shell/core/ide_glob.h"

class QAction;
class QMenu;

namespace shell {

class TMainQX3W;
class TwCalc;

// Picks a class for the calculator, the chooser shown at `screenPos`; empty when cancelled.
// The class is of the project base.
using TClassChooser = std::function<core::TQXBPtr<model::TDevClass>(const QPoint& screenPos)>;

// The calculator's grid: in-place editing that reports how it ended, drops over the class
// column.
class TCalcGrid : public QTableWidget {
 public:
  explicit TCalcGrid(TwCalc* owner);

 protected:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TwCalc* owner_;
};

class TwCalc : public QWidget {
 public:
  TwCalc(TWorkbench& bench, TClassChooser chooser, QWidget* parent = nullptr);
  ~TwCalc() override;

  TCalculator& Calc() { return calc_; }
  TCalcGrid* SG;
  QMenu* PM1;
  QAction* CalculateRow;
  QAction* CalculateAll;
  QAction* AddItem;
  QAction* DeleteItem;
  QAction* ChooseClass;

  // The pop-up menu's enabling for the current selection (before it opens).
  void UpdateMenu();
  // The grid's cells from the calculator; the window fitted to the grid.
  void ShowGrid();
  void FitToGrid();
  // The commands of the pop-up menu.
  void Add();
  void Delete();
  void ChooseRowClass();
  // Whether a drop of the dragged object at viewport point `p` is accepted; with `drop` it is
  // made.
  bool DropAt(const QPoint& p, bool drop);
  // The in-place edit ended: `accepted` with Enter, else Escape.
  void EditEnded(bool accepted);

  bool Resizing = false;  // a column is being resized

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CellSelected(int row, int col);
  void CellEdited(QTableWidgetItem* item);

  TWorkbench& bench_;
  TClassChooser chooser_;
  TCalculator calc_;
  bool filling_ = false;  // the grid is being filled from the calculator
};

// The Tools menu's Calculator (one calculator; a second command brings it forward) and the Help
// menu's About. `chooser` may be empty: "Choose class ..." is then disabled.
void InstallSmallWindows(TMainQX3W& window, TWorkbench& bench, TClassChooser chooser = {});

}  // namespace shell
