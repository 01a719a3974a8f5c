/*
 * Shows the trigger and guard of a transition as a form and hands the edited form to the session,
 * which decides whether it may close. The constructor builds the widgets, fills them from the
 * session's initial form and only then connects the signals that track user changes. Radio buttons
 * and their fields are tied both ways: a click moves the focus to the field, and eventFilter
 * checks the button when its field gets the focus. OK passes Form() to the session, and Cancel
 * tells the session before the window closes.
 */
#include "editors/ui/guard_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/ui/qt_services.h"

namespace editors {

using shell::FromQt;
using shell::ToQt;

namespace {

void MakeBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

}  // namespace

void TwGuard::UseEditorFont(const shell::TFontSpec& font) {
  const QFont f = shell::QtFontOf(font);
  for (QLineEdit* edit : {edWhen_, edAfter_, edGuard_}) edit->setFont(f);
}

TwGuard::TwGuard(TGuardEditSession& session, shell::IHelpService* help, std::string homeDir,
                 QWidget* parent)
    : QDialog(parent), session_(session), helpService_(help), homeDir_(std::move(homeDir)) {
  setWindowTitle(QString::fromLatin1(kGuardCaption));
  setFixedSize(445, 287);
  auto* main = new QVBoxLayout(this);

  auto* gbEvent = new QGroupBox(QStringLiteral("trigger event"));
  MakeBold(gbEvent);
  auto* grid = new QGridLayout(gbEvent);
  // Child widgets inherit the bold font of the group box. Setting bold to false explicitly marks
  // the weight as chosen, so it survives when the widget is put into the box.
  auto plain = [](QWidget* w) {
    QFont f = w->font();
    f.setBold(false);
    w->setFont(f);
    return w;
  };
  rbWhen_ = new QRadioButton(QStringLiteral("when"));
  rbAfter_ = new QRadioButton(QStringLiteral("after"));
  rbSignal_ = new QRadioButton(QStringLiteral("signal"));
  rbNone_ = new QRadioButton(QStringLiteral("None"));
  edWhen_ = new QLineEdit;
  edAfter_ = new QLineEdit;
  cbSignal_ = new QComboBox;
  auto* group = new QButtonGroup(this);
  int row = 0;
  // Adds one trigger as a row of button, label and field and moves row on. The button group makes
  // the choices exclude each other.
  auto line = [&](QRadioButton* rb, const char* label, QWidget* field) {
    group->addButton(rb);
    grid->addWidget(plain(rb), row, 0);
    grid->addWidget(plain(new QLabel(QString::fromLatin1(label))), row, 1);
    grid->addWidget(plain(field), row++, 2);
  };
  line(rbWhen_, "Boolean expression", edWhen_);
  line(rbAfter_, "Real expression", edAfter_);
  line(rbSignal_, "Signal identifier", cbSignal_);
  // "None" has no label or field, so it is added by hand in the row after the three triggers.
  group->addButton(rbNone_);
  grid->addWidget(plain(rbNone_), row, 0);
  grid->setColumnStretch(2, 1);
  main->addWidget(gbEvent);

  chGuard_ = new QCheckBox(QStringLiteral("guard condition"));
  MakeBold(chGuard_);
  edGuard_ = new QLineEdit;
  auto* guardRow = new QHBoxLayout;
  guardRow->addWidget(chGuard_);
  guardRow->addWidget(new QLabel(QStringLiteral("Boolean expression")));
  guardRow->addWidget(edGuard_, 1);
  main->addLayout(guardRow);
  main->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  help_ = new QPushButton(QStringLiteral("Help"));
  for (QPushButton* b : {ok_, cancel_, help_}) buttons->addWidget(b);
  main->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_, &QPushButton::clicked, this, [this] {
    // Without a help service the button stays visible but does nothing.
    if (helpService_ != nullptr) helpService_->ShowHelp(homeDir_ + "/Help/qx3.hlp", "HELPID_BCHART");
  });

  // What the dialog shows first.
  const TGuardForm& f = session.Initial();
  // "None" is checked first as the fallback. Checking one of the three below unchecks it through
  // the group; if none matches, it stays.
  rbNone_->setChecked(true);
  rbWhen_->setChecked(f.Trigger == TTrigger::When);
  rbAfter_->setChecked(f.Trigger == TTrigger::After);
  rbSignal_->setChecked(f.Trigger == TTrigger::Signal);
  edWhen_->setText(ToQt(f.WhenText));
  edAfter_->setText(ToQt(f.AfterText));
  edGuard_->setText(ToQt(f.GuardText));
  chGuard_->setChecked(f.HasGuard);
  for (const std::string& name : session.Signals()) cbSignal_->addItem(ToQt(name));
  // Needed even for -1, because a combo box selects its first item by itself when items are added
  // to an empty list.
  cbSignal_->setCurrentIndex(f.Signal);
  // Form reports these flags to the session, so they must start out false and turn true only when
  // the user types.
  for (QLineEdit* e : {edWhen_, edAfter_, edGuard_}) e->setModified(false);

  // Focus and choice: a radio button moves the focus to its field, entering a field checks its
  // radio button, "None" sends the focus to OK.
  connect(rbWhen_, &QRadioButton::clicked, edWhen_, [this] { edWhen_->setFocus(); });
  connect(rbAfter_, &QRadioButton::clicked, edAfter_, [this] { edAfter_->setFocus(); });
  // Picks the first signal if none is chosen yet, so that the choice names one wherever the list
  // has any. This counts as a change of the signal.
  connect(rbSignal_, &QRadioButton::clicked, cbSignal_, [this] {
    if (cbSignal_->currentIndex() < 0 && cbSignal_->count() > 0) cbSignal_->setCurrentIndex(0);
    cbSignal_->setFocus();
  });
  connect(rbNone_, &QRadioButton::clicked, ok_, [this] { ok_->setFocus(); });
  // Connected after the list was filled and its index set, so that the initial values do not count
  // as a change.
  connect(cbSignal_, &QComboBox::currentIndexChanged, this, [this] { signalChanged_ = true; });
  for (QWidget* w : {static_cast<QWidget*>(edWhen_), static_cast<QWidget*>(edAfter_),
                     static_cast<QWidget*>(cbSignal_)})
    w->installEventFilter(this);

  // OK is disabled along with the fields, so a read-only form is left through reject.
  if (session.ReadOnly()) {
    for (QWidget* w : {static_cast<QWidget*>(rbWhen_), static_cast<QWidget*>(edWhen_),
                       static_cast<QWidget*>(rbAfter_), static_cast<QWidget*>(edAfter_),
                       static_cast<QWidget*>(rbSignal_), static_cast<QWidget*>(cbSignal_),
                       static_cast<QWidget*>(chGuard_), static_cast<QWidget*>(edGuard_),
                       static_cast<QWidget*>(ok_)})
      w->setEnabled(false);
  }
}

// Covers fields entered by Tab or by a click on the field itself. setChecked does not emit
// clicked, so the handlers that move the focus are not run again. The event is passed on, since
// the field still has to handle its focus.
bool TwGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == edWhen_) rbWhen_->setChecked(true);
    if (watched == edAfter_) rbAfter_->setChecked(true);
    if (watched == cbSignal_) rbSignal_->setChecked(true);
  }
  return QDialog::eventFilter(watched, event);
}

// Carries the texts of all fields, also those whose trigger is not chosen, with flags for what the
// user changed. Signal is -1 when the list has no selection.
TGuardForm TwGuard::Form() const {
  TGuardForm f;
  f.Trigger = rbWhen_->isChecked()     ? TTrigger::When
              : rbAfter_->isChecked()  ? TTrigger::After
              : rbSignal_->isChecked() ? TTrigger::Signal
                                       : TTrigger::None;
  f.WhenText = FromQt(edWhen_->text());
  f.AfterText = FromQt(edAfter_->text());
  f.GuardText = FromQt(edGuard_->text());
  f.HasGuard = chGuard_->isChecked();
  f.WhenModified = edWhen_->isModified();
  f.AfterModified = edAfter_->isModified();
  f.GuardModified = edGuard_->isModified();
  f.Signal = cbSignal_->currentIndex();
  f.SignalChanged = signalChanged_;
  return f;
}

void TwGuard::accept() {
  // When Ok returns false the base accept is not called, so the window stays open with the input
  // as typed.
  if (session_.Ok(Form())) QDialog::accept();
}

// Escape and the close box also end up here, so the session hears of a cancel however the dialog
// is dismissed.
void TwGuard::reject() {
  session_.Cancel();
  QDialog::reject();
}

}  // namespace editors
