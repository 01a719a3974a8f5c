/*
 * Shows a phase variable's identifier, type, value and comment, and lets the user change them
 * through an editing session that holds all the state. The labels are only copies of the session's
 * texts and are read again after each accepted nested dialog. Type and value go into the session
 * at once, while identifier and comment stay in their line edits until OK. The session and the
 * query are held by reference and must outlive the dialog.
 */
#include "editors/ui/d_phvar_ui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editors/ui/dialog_parts.h"
#include "editors/ui/type_dialogs.h"
#include "shell/ui/qt_services.h"

namespace editors {

using shell::FromQt;
using shell::ToQt;

TdPhaseVar::TdPhaseVar(TPhaseVarEditSession& session, IInputQuery& query,
                       TNestedRunner runNested, QWidget* parent)
    : QDialog(parent), session_(session), query_(query), runNested_(std::move(runNested)) {
  setWindowTitle(ToQt(session_.Caption()));
  auto* main = new QVBoxLayout(this);
  auto* group = new QGroupBox;
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Identifier")), 0, 0);
  edIdent_ = new QLineEdit(ToQt(session_.StartName()));
  grid->addWidget(edIdent_, 0, 1);
  btType_ = new QPushButton(QStringLiteral("Type ..."));
  llType_ = new QLabel(ToQt(session_.TypeText()));
  grid->addWidget(btType_, 1, 0);
  grid->addWidget(llType_, 1, 1);
  btValue_ = new QPushButton(QStringLiteral("Value ..."));
  llValue_ = new QLabel(ToQt(session_.ValueText()));
  grid->addWidget(btValue_, 2, 0);
  grid->addWidget(llValue_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Comment")), 3, 0);
  edComm_ = new QLineEdit(ToQt(session_.StartComment()));
  grid->addWidget(edComm_, 3, 1);
  main->addWidget(group);
  AddButtonRow(this, main, ok_, cancel_, "Help");
  // Value has its own condition, separate from read-only, because whether it can be opened may
  // change with the type.
  btValue_->setEnabled(session_.ValueEnabled());
  const bool editable = !session_.ReadOnly();
  edIdent_->setEnabled(editable);
  btType_->setEnabled(editable);
  edComm_->setEnabled(editable);
  connect(edIdent_, &QLineEdit::returnPressed, this, &TdPhaseVar::accept);
  connect(btType_, &QPushButton::clicked, this, &TdPhaseVar::TypeClicked);
  connect(btValue_, &QPushButton::clicked, this, &TdPhaseVar::ValueClicked);
  edIdent_->setFocus();
}

// The nested dialog edits a separate object, which is dropped on Cancel, so session_ learns only
// of an accepted type.
void TdPhaseVar::TypeClicked() {
  std::unique_ptr<TTypeEditSession> types = session_.BeginType(query_);
  TdTypes dialog(*types, this);
  if (runNested_(dialog) != QDialog::Accepted) return;
  session_.TypeChosen(*types);
  llType_->setText(ToQt(session_.TypeText()));
  // Choosing a type can affect the value too, so its text and its button are refreshed with the
  // type.
  llValue_->setText(ToQt(session_.ValueText()));
  btValue_->setEnabled(session_.ValueEnabled());
}

void TdPhaseVar::ValueClicked() {
  const QPoint at = mapToGlobal(btValue_->pos());
  // The type decides the dialog: a choice from a list for enumerated values, otherwise a value
  // editor.
  if (session_.ValueIsEnumerated()) {
    std::unique_ptr<TEnumValueChoice> choice = session_.BeginEnumValue();
    TdEnVal dialog(*choice, this);
    dialog.move(at);
    if (runNested_(dialog) != QDialog::Accepted) return;
    session_.ValueChosen(core::TQXBPtr<core::TExpression>(dialog.TakeResult()));
  } else {
    std::unique_ptr<TValueEditSession> value = session_.BeginValue();
    TdNumVal dialog(*value, this);
    dialog.move(at);
    if (runNested_(dialog) != QDialog::Accepted) return;
    session_.ValueChosen(value->TakeValue());
  }
  llValue_->setText(ToQt(session_.ValueText()));
}

void TdPhaseVar::accept() {
  // The session judges the texts, and EndAs receives its answer.
  EndAs(*this, session_.Ok(FromQt(edIdent_->text()), FromQt(edComm_->text())));
}

void TdPhaseVar::reject() {
  // The session is told before the dialog closes; Esc comes this way too.
  session_.Cancel();
  QDialog::reject();
}

}  // namespace editors
