// The formula calculator without its window.
#include "shell/core/calculator.h"

#include <memory>

#include "model/database/qx_var.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_base.h"

namespace shell {

TCalculator::TCalculator(TideBase& project) : project_(project), grid_(3, 2, 1) {}

// Writes the headings anew and empties the class cell of the first row, object included; that
// row's expression and result stay from the last time.
void TCalculator::Show() {
  grid_.Cell(kColClass, 0).Text = "Class";
  grid_.Cell(kColExpression, 0).Text = "Expression";
  grid_.Cell(kColResult, 0).Text = "Result";
  grid_.Cell(kColClass, 1) = TGridCell{};
  col_ = kColExpression;
  row_ = 1;
  lastText_ = grid_.Cell(col_, row_).Text;
  lastResult_ = grid_.Cell(kColResult, row_).Text;
}

// The class column cannot be selected; it is filled by dropping a class. The cell's text and the
// row's result are remembered here for RestoreText.
bool TCalculator::Select(int col, int row) {
  if (col <= kColClass || col >= grid_.ColCount() || row < grid_.FixedRows() ||
      row >= grid_.RowCount())
    return false;
  col_ = col;
  row_ = row;
  lastText_ = grid_.Cell(col, row).Text;
  lastResult_ = grid_.Cell(kColResult, row).Text;
  return true;
}

void TCalculator::RestoreText() {
  grid_.Cell(col_, row_).Text = lastText_;
  grid_.Cell(kColResult, row_).Text = lastResult_;
}

void TCalculator::AddRow() { grid_.SetRowCount(grid_.RowCount() + 1); }

bool TCalculator::DeleteRow() {
  if (!CanDelete()) return false;
  GridDeleteRow(grid_, row_);
  // When the last row was deleted the selection moves up: of four rows with row_ 3, three remain
  // and row_ becomes 2. The remembered texts are read again, or RestoreText would write those of
  // the deleted row into another one.
  if (row_ >= grid_.RowCount()) row_ = grid_.RowCount() - 1;
  lastText_ = grid_.Cell(col_, row_).Text;
  lastResult_ = grid_.Cell(kColResult, row_).Text;
  return true;
}

bool TCalculator::AcceptsDrop(int col, const core::TQXBObj* dragged) {
  return col == kColClass && dynamic_cast<const model::TDevClass*>(dragged) != nullptr;
}

bool TCalculator::DropClass(int col, int row, const core::TQXBObj* dragged) {
  if (!AcceptsDrop(col, dragged) || row < grid_.FixedRows() || row >= grid_.RowCount())
    return false;
  // The static_cast relies on AcceptsDrop, whose dynamic_cast has refused null and other types.
  const auto* cls = static_cast<const model::TDevClass*>(dragged);
  SetClass(row, core::LoadQXBObj<model::TqxDevClass>(cls->Base(), cls->Id()));
  return true;
}

void TCalculator::SetClass(int row, core::TQXBPtr<model::TDevClass> cls) {
  TGridCell& cell = grid_.Cell(kColClass, row);
  // The name is read first, because cls must not be used after the move below.
  cell.Text = cls ? cls->Name->Value : std::string();
  cell.Object = std::move(cls);
}

void TCalculator::ForgetClasses() {
  for (int r = grid_.FixedRows(); r < grid_.RowCount(); ++r) {
    TGridCell& cell = grid_.Cell(kColClass, r);
    cell.Object = nullptr;
    cell.Text.clear();
  }
}

// The expression is evaluated against the row's class, else the open project, else neither. An
// empty value is what marks a failure, and an exception is turned into one by clearing the value.
bool TCalculator::EvaluateRow(int row) {
  if (row < grid_.FixedRows() || row >= grid_.RowCount()) return false;
  const std::string text = grid_.Cell(kColExpression, row).Text;
  std::string value, error;
  try {
    std::unique_ptr<model::TideVarProc> vp;
    if (core::TQXBObj* cls = grid_.Cell(kColClass, row).Object.get())
      vp = model::TideVarProc::ForObject(cls);
    else if (project_.IsOpen())
      vp = std::make_unique<model::TprjVarProc>(project_);
    else
      vp = std::make_unique<model::TideVarProc>();
    value = vp->EvaluateText(text);
    error = vp->ErrorText();
  } catch (const std::exception& e) {
    value.clear();
    error = e.what();
  }
  if (value.empty()) {
    grid_.Cell(kColResult, row).Text = "?";
    if (model::IMessageService* box = model::ShellServices().Messages)
      box->Show("\"" + text + "\": " + error, kCaptionCalcError, platform::TMsgButtons::Ok,
                platform::TMsgIcon::Error);
    return false;
  }
  grid_.Cell(kColResult, row).Text = value;
  return true;
}

void TCalculator::EvaluateAll() {
  // A row that fails shows its own message and does not stop the rows after it.
  for (int r = grid_.FixedRows(); r < grid_.RowCount(); ++r) EvaluateRow(r);
}

// Only a good result becomes the new state to go back to; after a failure RestoreText still brings
// back the earlier text and result.
bool TCalculator::EndNameEdit() {
  if (!EvaluateRow(row_)) return false;
  lastText_ = grid_.Cell(col_, row_).Text;
  lastResult_ = grid_.Cell(kColResult, row_).Text;
  return true;
}

int TCalculator::FitExtent(const int* sizes, int count) {
  // Sizes 10 and 20 give 36, and a count of 0 gives 6.
  int sum = 6;
  for (int i = 0; i < count; ++i) sum += sizes[i];
  return sum;
}

}  // namespace shell
