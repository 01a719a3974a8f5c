/*
 * Puts windows on editing objects that hold the real state, and answers text queries from a script
 * or an input dialog. In the type window a widget signal is passed to the session, and the type
 * text is then read back from it for the label. Loading the widgets raises the same signals, so
 * showing_ holds them back until the session's state is completely on screen. When OK is pressed,
 * the session or choice object receives the final input, and for types and values its answer goes
 * on to EndAs.
 */
#include "editors/ui/type_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/lang/qx_exp_nodes.h"
#include "editors/ui/dialog_parts.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/ui_script.h"

namespace editors {

using shell::FromQt;
using shell::ToQt;

// With a script no dialog opens: "-" cancels quietly, while a missing line cancels and is noted as
// "caption: prompt". `text` is both the proposed value and the result, and it changes only when
// the query succeeds.
bool TQtInputQuery::Query(const std::string& caption, const std::string& prompt,
                          std::string& text) {
  if (script_ != nullptr) {
    const std::optional<std::string> line = script_->Next("query");
    if (!line) {
      unexpected_.push_back(caption + ": " + prompt);
      return false;
    }
    if (*line == "-") return false;
    text = *line;
    return true;
  }
  bool ok = false;
  const QString answer = QInputDialog::getText(owner_, ToQt(caption), ToQt(prompt),
                                               QLineEdit::Normal, ToQt(text), &ok);
  if (ok) text = FromQt(answer);
  return ok;
}

namespace {

// The button has no parent until its row is added to a layout that sits on a widget, so each row
// built with it has to be added to one.
QPushButton* Button(const char* text, QLayout* layout) {
  auto* b = new QPushButton(QString::fromLatin1(text));
  layout->addWidget(b);
  return b;
}

}  // namespace

// ---- "Choose type" ------------------------------------------------------------------------------

TdTypes::TdTypes(TTypeEditSession& session, QWidget* parent) : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("Choose type"));
  auto* main = new QVBoxLayout(this);
  pages_ = new QTabWidget;
  main->addWidget(pages_);

  stdPage_ = new QWidget;
  auto* stdLayout = new QVBoxLayout(stdPage_);
  rgStd_ = new QButtonGroup(this);
  // The button id is the index k, used for both kStandardItems and kStandardCodes, so the two
  // arrays must keep the same order: a click on the third button has id 2 and sends
  // kStandardCodes[2].
  for (int k = 0; k < 7; ++k) {
    auto* r = new QRadioButton(QString::fromLatin1(kStandardItems[k]));
    rgStd_->addButton(r, k);
    stdLayout->addWidget(r);
  }
  rgStd_->button(0)->setChecked(true);
  pages_->addTab(stdPage_, QStringLiteral("Standard"));

  // Sets the member through the reference and also returns it, so creating the box and adding it
  // to a layout is one expression. It starts disabled because "variable" is the initial dimension.
  auto sizeBox = [](QSpinBox*& spin) {
    spin = new QSpinBox;
    spin->setRange(1, 32768);
    spin->setValue(1);
    spin->setEnabled(false);
    return spin;
  };
  auto dimension = [](QRadioButton*& fixed, QRadioButton*& variable) {
    auto* g = new QGroupBox(QStringLiteral("Dimension"));
    auto* l = new QVBoxLayout(g);
    fixed = new QRadioButton(QStringLiteral("fixed"));
    variable = new QRadioButton(QStringLiteral("variable"));
    variable->setChecked(true);
    l->addWidget(fixed);
    l->addWidget(variable);
    return g;
  };
  vecPage_ = new QWidget;
  auto* vecLayout = new QVBoxLayout(vecPage_);
  vecLayout->addWidget(new QLabel(QStringLiteral("Size")));
  vecLayout->addWidget(sizeBox(seVRows_));
  vecLayout->addWidget(dimension(vFixed_, vVariable_));
  pages_->addTab(vecPage_, QStringLiteral("Vector"));

  matPage_ = new QWidget;
  auto* matLayout = new QVBoxLayout(matPage_);
  matLayout->addWidget(new QLabel(QStringLiteral("Number of rows")));
  matLayout->addWidget(sizeBox(seMRows_));
  matLayout->addWidget(new QLabel(QStringLiteral("Number of columns")));
  matLayout->addWidget(sizeBox(seMCols_));
  matLayout->addWidget(dimension(mFixed_, mVariable_));
  pages_->addTab(matPage_, QStringLiteral("Matrix"));

  auto listPage = [](const char* label, QListWidget*& list, QPushButton*& insert,
                     QPushButton*& edit, QPushButton*& del, QPushButton*& add) {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QString::fromLatin1(label)));
    list = new QListWidget;
    l->addWidget(list);
    auto* row = new QHBoxLayout;
    add = Button("Add", row);
    insert = Button("Insert", row);
    edit = Button("Edit", row);
    del = Button("Delete", row);
    insert->setEnabled(false);
    edit->setEnabled(false);
    del->setEnabled(false);
    l->addLayout(row);
    return page;
  };
  QPushButton* sAdd = nullptr;
  // Without this page sigPage_, lbS_ and the three signal button members stay null, which is why
  // later code tests them before use.
  if (session_.SignalPageShown()) {
    sigPage_ = listPage("Formal parameters", lbS_, sInsert_, sEdit_, sDelete_, sAdd);
    pages_->addTab(sigPage_, QStringLiteral("Signal"));
  }
  QPushButton* eAdd = nullptr;
  enumPage_ = listPage("Literals", lbE_, eInsert_, eEdit_, eDelete_, eAdd);
  pages_->addTab(enumPage_, QStringLiteral("Enumerated"));

  auto* tdBox = new QGroupBox(QStringLiteral("Type definition"));
  auto* tdLayout = new QVBoxLayout(tdBox);
  llTD_ = new QLabel;
  tdLayout->addWidget(llTD_);
  main->addWidget(tdBox);
  AddButtonRow(this, main, ok_, cancel_, "&Help");

  // Forwarding.
  connect(rgStd_, &QButtonGroup::idClicked, this, [this](int id) {
    session_.ChooseStandard(kStandardCodes[id]);
    llTD_->setText(ToQt(session_.TypeText()));
  });
  connect(pages_, &QTabWidget::currentChanged, this, &TdTypes::PageChosen);
  connect(seVRows_, &QSpinBox::valueChanged, this, &TdTypes::VectorChanged);
  // Only the "fixed" button is connected: the two buttons exclude each other, so a switch in
  // either direction toggles it exactly once.
  connect(vFixed_, &QRadioButton::toggled, this, &TdTypes::VectorChanged);
  for (QSpinBox* spin : {seMRows_, seMCols_}) {
    connect(spin, &QSpinBox::valueChanged, this, &TdTypes::MatrixChanged);
  }
  connect(mFixed_, &QRadioButton::toggled, this, &TdTypes::MatrixChanged);

  // Gives the row to work on, or -1 without a current item. Insert passes this row to the same
  // session call that Add makes without a position.
  auto selected = [](QListWidget* list) { return list->currentItem() ? list->currentRow() : -1; };
  connect(eAdd, &QPushButton::clicked, this, [this] { if (session_.AddLiteral()) FillLiterals(); });
  connect(eInsert_, &QPushButton::clicked, this,
          [this, selected] { if (session_.AddLiteral(selected(lbE_))) FillLiterals(); });
  connect(eEdit_, &QPushButton::clicked, this,
          [this, selected] { if (session_.EditLiteral(selected(lbE_))) FillLiterals(); });
  // Double-clicking goes through the Edit button, so it does nothing while that button is
  // disabled.
  connect(lbE_, &QListWidget::itemDoubleClicked, eEdit_, &QPushButton::click);
  connect(eDelete_, &QPushButton::clicked, this,
          [this, selected] { if (session_.DeleteLiteral(selected(lbE_))) FillLiterals(); });
  connect(lbE_, &QListWidget::itemSelectionChanged, this,
          [this] { ListClicked(lbE_, eInsert_, eEdit_, eDelete_); });
  if (lbS_ != nullptr) {
    connect(sAdd, &QPushButton::clicked, this, [this] { if (session_.AddSignalParam()) FillParams(); });
    connect(sInsert_, &QPushButton::clicked, this,
            [this, selected] { if (session_.AddSignalParam(selected(lbS_))) FillParams(); });
    connect(sEdit_, &QPushButton::clicked, this,
            [this, selected] { if (session_.EditSignalParam(selected(lbS_))) FillParams(); });
    connect(lbS_, &QListWidget::itemDoubleClicked, sEdit_, &QPushButton::click);
    connect(sDelete_, &QPushButton::clicked, this,
            [this, selected] { if (session_.DeleteSignalParam(selected(lbS_))) FillParams(); });
    connect(lbS_, &QListWidget::itemSelectionChanged, this,
            [this] { ListClicked(lbS_, sInsert_, sEdit_, sDelete_); });
  }
  // Has to come last, since it writes into the widgets created above and ends the phase in which
  // their signals are ignored.
  ShowSession();
}

// While showing_ is true the change handlers do not write back. Otherwise, loading a 3 x 4 matrix
// would go wrong halfway: setting the rows to 3 would fire MatrixChanged, which would send 3 x 1
// to the session before its column count had been read.
void TdTypes::ShowSession() {
  session_.Show();
  switch (session_.Page()) {
    case TTypePage::Standard:
      for (int k = 0; k < 7; ++k) {
        // If no code matches, the first button stays checked from the constructor.
        if (kStandardCodes[k] == session_.Code()) rgStd_->button(k)->setChecked(true);
      }
      pages_->setCurrentWidget(stdPage_);
      break;
    case TTypePage::Vector:
      seVRows_->setValue(session_.VectorSize());
      (session_.VectorFixed() ? vFixed_ : vVariable_)->setChecked(true);
      seVRows_->setEnabled(session_.VectorFixed());
      pages_->setCurrentWidget(vecPage_);
      break;
    case TTypePage::Matrix:
      seMRows_->setValue(session_.MatrixRows());
      seMCols_->setValue(session_.MatrixCols());
      (session_.MatrixFixed() ? mFixed_ : mVariable_)->setChecked(true);
      seMRows_->setEnabled(session_.MatrixFixed());
      seMCols_->setEnabled(session_.MatrixFixed());
      pages_->setCurrentWidget(matPage_);
      break;
    case TTypePage::Signal:
      if (sigPage_ != nullptr) pages_->setCurrentWidget(sigPage_);
      FillParams();
      break;
    case TTypePage::Enumerated:
      pages_->setCurrentWidget(enumPage_);
      FillLiterals();
      break;
  }
  llTD_->setText(ToQt(session_.TypeText()));
  // Nothing in the class sets the flag again, so a further call of ShowSession would first have to
  // make it true.
  showing_ = false;
}

// Turning to a tab is itself a choice: the session gets what the page's widgets hold, so going
// back to a matrix page left at fixed 2 x 3 chooses that type again. Pages are compared by widget,
// not by index, because Enumerated is at index 4 with the Signal tab and at 3 without it.
void TdTypes::PageChosen(int) {
  if (showing_) return;
  QWidget* page = pages_->currentWidget();
  if (page == stdPage_) {
    const int id = rgStd_->checkedId();
    // checkedId is -1 when no button is checked; the first code is used then.
    session_.ChooseStandard(kStandardCodes[id < 0 ? 0 : id]);
  } else if (page == vecPage_) {
    VectorChanged();
  } else if (page == matPage_) {
    MatrixChanged();
  } else if (page == enumPage_) {
    session_.ChooseEnumerated();
  } else if (page == sigPage_) {
    session_.ChooseSignal();
  }
  llTD_->setText(ToQt(session_.TypeText()));
}

void TdTypes::VectorChanged() {
  // Done before the showing_ test, so the size box follows the radio buttons during loading too.
  seVRows_->setEnabled(vFixed_->isChecked());
  if (showing_) return;
  session_.ChooseVector(vFixed_->isChecked(), seVRows_->value());
  llTD_->setText(ToQt(session_.TypeText()));
}

void TdTypes::MatrixChanged() {
  seMRows_->setEnabled(mFixed_->isChecked());
  seMCols_->setEnabled(mFixed_->isChecked());
  if (showing_) return;
  session_.ChooseMatrix(mFixed_->isChecked(), seMRows_->value(), seMCols_->value());
  llTD_->setText(ToQt(session_.TypeText()));
}

// Keeps the row number across the refill when it still exists. After an edit in row 1 of three,
// row 1 is current again; after deleting row 2, the last one, only two items remain and no row is
// set.
void TdTypes::FillLiterals() {
  const int row = lbE_->currentRow();
  lbE_->clear();
  for (const std::string& t : session_.LiteralTexts()) lbE_->addItem(ToQt(t));
  if (row >= 0 && row < lbE_->count()) lbE_->setCurrentRow(row);
  // Clearing the list drops the selection without itemSelectionChanged, so the buttons must be
  // updated by a direct call.
  ListClicked(lbE_, eInsert_, eEdit_, eDelete_);
  llTD_->setText(ToQt(session_.TypeText()));
}

// ShowSession calls this for a signal type even when the tab was not built, hence the null test.
// Unlike FillLiterals it does not restore the row, so Insert, Edit and Delete are off after each
// refill.
void TdTypes::FillParams() {
  if (lbS_ == nullptr) return;
  lbS_->clear();
  for (const std::string& t : session_.SignalParamTexts()) lbS_->addItem(ToQt(t));
  ListClicked(lbS_, sInsert_, sEdit_, sDelete_);
  llTD_->setText(ToQt(session_.TypeText()));
}

void TdTypes::ListClicked(QListWidget* list, QPushButton* insert, QPushButton* edit,
                          QPushButton* del) {
  // Qt can keep a current item that is not selected, so both are tested.
  const bool on = list->currentItem() != nullptr && list->currentItem()->isSelected();
  insert->setEnabled(on);
  edit->setEnabled(on);
  del->setEnabled(on);
}

void TdTypes::accept() {
  EndAs(*this, session_.Ok());
}

// Escape and the close box arrive here as well through QDialog. The session is cancelled before
// the dialog ends, so code waiting on the dialog finds it already cancelled.
void TdTypes::reject() {
  session_.Cancel();
  QDialog::reject();
}

// ---- "New value" --------------------------------------------------------------------------------

TdNumVal::TdNumVal(TValueEditSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("New value"));
  auto* main = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral(" Constant expression "));
  auto* g = new QVBoxLayout(group);
  edExp_ = new QLineEdit(ToQt(session_.StartText()));
  g->addWidget(edExp_);
  auto* row = new QHBoxLayout;
  evaluate_ = Button("Evaluate", row);
  llEval_ = new QLabel;
  row->addWidget(llEval_, 1);
  g->addLayout(row);
  main->addWidget(group);
  AddButtonRow(this, main, ok_, cancel_, "Help");
  // Qt also passes Enter in a line edit on to the dialog's default button. returnPressed already
  // leads to accept, so with OK as default one key press could run it twice; Evaluate gives up the
  // role for a similar reason.
  ok_->setDefault(false);
  ok_->setAutoDefault(false);
  evaluate_->setAutoDefault(false);
  connect(edExp_, &QLineEdit::returnPressed, this, &TdNumVal::accept);
  connect(evaluate_, &QPushButton::clicked, this,
          [this] { llEval_->setText(ToQt(session_.Evaluate(FromQt(edExp_->text())))); });
  edExp_->setFocus();
}

void TdNumVal::accept() {
  // The text is read afresh here, so OK does not depend on Evaluate having been pressed.
  EndAs(*this, session_.Ok(FromQt(edExp_->text())));
}

// ---- "Choose enumerated value" ------------------------------------------------------------------

TdEnVal::TdEnVal(TEnumValueChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice) {
  setWindowTitle(QStringLiteral("Choose enumerated value"));
  auto* main = new QVBoxLayout(this);
  cbE_ = new QComboBox;
  for (const std::string& t : choice_.Texts()) cbE_->addItem(ToQt(t));
  // Combo positions are those of Texts(), and Selected() and Ok() use the same numbering. An empty
  // list gives the index -1, which accept passes on.
  cbE_->setCurrentIndex(choice_.Selected());
  main->addWidget(cbE_);
  AddButtonRow(this, main, ok_, cancel_, "Help");
}

void TdEnVal::accept() {
  // Stored before the dialog closes, so that TakeResult can hand it over afterwards. The dialog
  // ends as accepted whatever Ok returns.
  result_ = choice_.Ok(cbE_->currentIndex());
  QDialog::accept();
}

}  // namespace editors
