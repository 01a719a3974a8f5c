// The error window.
#include "shell/ui/errors_window.h"

#include <QHeaderView>
#include <iterator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace shell {

QIcon ErrorImageIcon(TErrorImage image) {
  const int i = static_cast<int>(image);
  if (i < 0 || i >= static_cast<int>(std::size(kErrorImageNames))) return QIcon();
  return WorkbenchIcon(kErrorImageNames[i]);
}

TwErrors::TwErrors(TWorkbench& bench, QWidget* parent) : QWidget(parent), bench_(bench) {
  setWindowTitle("Errors detected");
  setWindowIcon(WorkbenchIcon("errico"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ETV = new QTreeWidget(this);
  ETV->setHeaderHidden(true);
  ETV->setColumnCount(1);
  layout->addWidget(ETV);
  connect(ETV, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { GoTo(item); });
  bench_.GotoObjectId = core::NilObjId;
  bench_.GotoElementId = core::NilObjId;
  resize(0, 0);
}

void TwErrors::AddRow(const TErrorRow& row, QTreeWidgetItem* parent) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ETV);
  item->setText(0, ToQt(row.Text));
  item->setIcon(0, ErrorImageIcon(row.Image));
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&row)));
  for (const TErrorRow& child : row.Children) AddRow(child, item);
  if (parent != nullptr) parent->setExpanded(true);
}

void TwErrors::ShowErrors(core::TQXBase& base, const model::TErrorList& errors) {
  ETV->clear();
  Rows = BuildErrorRows(base, errors);
  for (const TErrorRow& row : Rows) AddRow(row, nullptr);
  // The widest text: its indentation, icon and text.
  int widest = 0;
  const QFontMetrics fm(ETV->font());
  std::function<void(QTreeWidgetItem*, int)> measure = [&](QTreeWidgetItem* item, int depth) {
    const int right = (depth + 1) * ETV->indentation() + 16 + 6 + fm.horizontalAdvance(item->text(0));
    widest = std::max(widest, right);
    for (int i = 0; i < item->childCount(); ++i) measure(item->child(i), depth + 1);
  };
  for (int i = 0; i < ETV->topLevelItemCount(); ++i) measure(ETV->topLevelItem(i), 0);
  resize(widest + 10, formHeight_);
}

void TwErrors::GoTo(QTreeWidgetItem* item) {
  std::vector<const TErrorRow*> path;
  for (QTreeWidgetItem* i = item; i != nullptr; i = i->parent())
    path.insert(path.begin(),
                reinterpret_cast<const TErrorRow*>(i->data(0, Qt::UserRole).value<quintptr>()));
  const TGotoTarget target = ResolveGoto(path);
  bench_.GotoObjectId = target.ObjectId;
  bench_.GotoElementId = target.ElementId;
  IMessageTarget* to = bench_.ProjectManager != nullptr ? bench_.ProjectManager : bench_.MainWindow;
  if (to != nullptr) to->PostMessage(WM_GOTOOBJECT);
}

}  // namespace shell
