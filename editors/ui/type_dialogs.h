// The windows of "Choose type", "New value" and "Choose enumerated value": they show the state of
// their editing objects and forward the user's choices to them. Model editors, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "editors/core/d_numval.h"
#include "editors/core/d_types.h"
#include "editors/core/input_query.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace shell {
class TUiScript;
}

namespace editors {

// The input query as an input dialog, or answered by the script's "query <text>" lines ("query -"
// cancels); a query the script does not expect is cancelled and remembered.
class TQtInputQuery final : public IInputQuery {
 public:
  explicit TQtInputQuery(shell::TUiScript* script, QWidget* owner = nullptr)
      : script_(script), owner_(owner) {}
  bool Query(const std::string& caption, const std::string& prompt, std::string& text) override;
  const std::vector<std::string>& Unexpected() const { return unexpected_; }

 private:
  shell::TUiScript* script_;
  QWidget* owner_;
  std::vector<std::string> unexpected_;
};

// "Choose type".
class TdTypes final : public QDialog {
 public:
  TdTypes(TTypeEditSession& session, QWidget* parent = nullptr);
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QTabWidget* Pages() const { return pages_; }
  QLabel* TypeLabel() const { return llTD_; }
  void accept() override;  // the session's OK decides
  void reject() override;  // Cancel and the close box

 private:
  void ShowSession();
  void PageChosen(int index);
  void VectorChanged();
  void MatrixChanged();
  void FillLiterals();
  void FillParams();
  void ListClicked(QListWidget* list, QPushButton* insert, QPushButton* edit, QPushButton* del);

  TTypeEditSession& session_;
  bool showing_ = true;
  QTabWidget* pages_;
  QButtonGroup* rgStd_;
  QSpinBox *seVRows_, *seMRows_, *seMCols_;
  QRadioButton *vFixed_, *vVariable_, *mFixed_, *mVariable_;
  QListWidget *lbE_, *lbS_ = nullptr;
  QPushButton *eInsert_, *eEdit_, *eDelete_, *sInsert_ = nullptr, *sEdit_ = nullptr,
              *sDelete_ = nullptr;
  QWidget *stdPage_, *vecPage_, *matPage_, *sigPage_ = nullptr, *enumPage_;
  QLabel* llTD_;
  QPushButton *ok_, *cancel_;
};

// "New value".
class TdNumVal final : public QDialog {
 public:
  TdNumVal(TValueEditSession& session, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edExp_; }
  QPushButton* EvaluateButton() const { return evaluate_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* EvalLabel() const { return llEval_; }
  void accept() override;

 private:
  TValueEditSession& session_;
  QLineEdit* edExp_;
  QPushButton *evaluate_, *ok_, *cancel_;
  QLabel* llEval_;
};

// "Choose enumerated value".
class TdEnVal final : public QDialog {
 public:
  TdEnVal(TEnumValueChoice& choice, QWidget* parent = nullptr);
  QComboBox* Combo() const { return cbE_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  void accept() override;
  // After OK: the chosen literal's copy with its own id.
  core::TQXBPtr<core::TLiteral> TakeResult() { return std::move(result_); }

 private:
  TEnumValueChoice& choice_;
  QComboBox* cbE_;
  QPushButton *ok_, *cancel_;
  core::TQXBPtr<core::TLiteral> result_;
};

}  // namespace editors
