// The phase-variable dialog's window: it shows its editing object's state, opens "Choose type"
// and the value dialogs over the objects it hands out, and forwards OK and Cancel. Model editors,
// Qt 6 Widgets.
#pragma once

#include <QDialog>

#include "editors/core/d_phvar.h"
#include "editors/core/input_query.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace editors {

class TdPhaseVar final : public QDialog {
 public:
  // `runNested` shows a nested dialog modally (exec, or a test's stand-in) and answers its result.
  using TNestedRunner = std::function<int(QDialog& dialog)>;
  TdPhaseVar(TPhaseVarEditSession& session, IInputQuery& query, TNestedRunner runNested,
             QWidget* parent = nullptr);
  QLineEdit* Ident() const { return edIdent_; }
  QLineEdit* CommentEdit() const { return edComm_; }
  QPushButton* TypeButton() const { return btType_; }
  QPushButton* ValueButton() const { return btValue_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* TypeLabel() const { return llType_; }
  QLabel* ValueLabel() const { return llValue_; }
  void accept() override;
  void reject() override;

 private:
  void TypeClicked();
  void ValueClicked();

  TPhaseVarEditSession& session_;
  IInputQuery& query_;
  TNestedRunner runNested_;
  QLineEdit *edIdent_, *edComm_;
  QPushButton *btType_, *btValue_, *ok_, *cancel_;
  QLabel *llType_, *llValue_;
};

}  // namespace editors
