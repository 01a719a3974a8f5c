// The project manager's tree.
#include "shell/ui/project_manager.h"

#include <QVBoxLayout>
#include <filesystem>

#include "model/records/qxp.h"
#include "shell/ui/qt_services.h"

namespace shell {

namespace {

// The names of the elements of `list` (entries that are no named element show their text).
void AddNames(QTreeWidgetItem* node, core::TqxbList* list, bool libraries) {
  if (list == nullptr || core::IsNilObjId(list->Id())) return;
  for (std::int32_t i = 1; i <= list->Count(); ++i) {
    core::TQXBPtr<core::TQXBObj> obj = list->GetItemObject(i);
    std::string text;
    if (auto* named = dynamic_cast<model::TNamedObject*>(obj.get()))
      text = named->Name->Value;
    else if (auto* entry = dynamic_cast<core::TqxbChStr*>(obj.get()))
      text = entry->Value();
    if (libraries) text = text.substr(0, text.find('|'));
    new QTreeWidgetItem(node, QStringList(ToQt(text)));
  }
}

}  // namespace

TPrjMan::TPrjMan(TWorkbench& bench, QWidget* parent)
    : TideWinTempl(bench, parent), tree_(new QTreeWidget) {
  tree_->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  resize(206, 188);
  Reload();
}

void TPrjMan::Reload() {
  std::vector<bool> expanded;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    expanded.push_back(tree_->topLevelItem(i)->isExpanded());
  tree_->clear();
  auto& base = Bench().ProjectBase;
  setWindowTitle(ToQt(std::filesystem::path(Bench().Config->ProjectFile).filename().string()));
  if (!base.IsOpen()) return;
  const bool library = base.PrjH && base.PrjH->IsLibrary;
  struct TTop {
    const char* text;
    core::TqxbList* list;
  };
  std::vector<TTop> tops = {{"Device Classes", base.CL.get()},
                            {"Constants", base.CNL.get()},
                            {"Functions and Procedures", base.FPL.get()},
                            {"Types", nullptr}};
  if (!library) tops.push_back({"Test bench", nullptr});
  tops.push_back({"Class Libraries", base.LL.get()});
  for (std::size_t i = 0; i < tops.size(); ++i) {
    auto* node = new QTreeWidgetItem(tree_, QStringList(tops[i].text));
    AddNames(node, tops[i].list, tops[i].list == base.LL.get());
    if (i < expanded.size()) node->setExpanded(expanded[i]);
  }
}

}  // namespace shell
