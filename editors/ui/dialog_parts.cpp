/*
 * Builds the button row that dialogs share and turns the decision of an editing object into the
 * dialog's result code.
 */
#include "editors/ui/dialog_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace editors {

void AddButtonRow(QDialog* dialog, QVBoxLayout* main, QPushButton*& ok, QPushButton*& cancel,
                  const char* help) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok = new QPushButton(QStringLiteral("OK"));
  cancel = new QPushButton(QStringLiteral("Cancel"));
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  if (help != nullptr) row->addWidget(new QPushButton(QString::fromLatin1(help)));
  main->addLayout(row);
  // accept is virtual, so the click reaches the dialog's own override.
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void EndAs(QDialog& dialog, TDialogEnd end) {
  switch (end) {
    case TDialogEnd::StayOpen: return;
    // Uses done and not accept or reject, so an override of those may call EndAs without calling
    // itself again.
    case TDialogEnd::Cancel: dialog.done(QDialog::Rejected); return;
    case TDialogEnd::Ok: dialog.done(QDialog::Accepted); return;
  }
}

}  // namespace editors
