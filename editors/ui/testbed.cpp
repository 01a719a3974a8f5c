// The test bench window.
#include "editors/ui/testbed.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "editors/ui/window_place.h"
#include "platform/ui_hook.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace editors {

namespace {

// The constructor sets this and the destructor clears it, so with two benches alive the one built
// last is the current one.
TwTestB* current = nullptr;

struct TBenchButton {
  TBenchTool tool;
  const char* hint;
  const char* icon;
};
// The constructor makes one button per row, so the row order is the order on the bar.
const TBenchButton kBenchButtons[] = {
    {TBenchTool::Name, "Model title ...", "btTitle"},
    {TBenchTool::SaveAsClass, "Save As Class", "btSaveAsClass"},
    {TBenchTool::FromClass, "Load From Class", "btFromClass"},
    {TBenchTool::Clear, "New testbed", "btClear"},
};

// Any answer but Yes counts as a refusal, including a box closed without a choice.
bool Ask(const std::string& text) {
  return platform::ShowMessageBox(text, "Confirm", platform::TMsgButtons::YesNo,
                                  platform::TMsgIcon::Question) == platform::TMsgAnswer::Yes;
}

}  // namespace

TwTestB::TwTestB(shell::TWorkbench& bench, IInputQuery& query, TChooserHooks hooks,
                 QWidget* parent)
    : TwStr(bench, parent), query_(query), hooks_(std::move(hooks)), bar_(new QWidget) {
  setWindowTitle("Test bench");
  setWindowIcon(shell::WorkbenchIcon("TREEICO"));
  bar_->setFixedHeight(30);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(6, 2, 0, 2);
  row->setSpacing(1);
  for (const TBenchButton& b : kBenchButtons) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(25, 25);
    button->setToolTip(b.hint);
    button->setIcon(shell::WorkbenchIcon(b.icon));
    button->setIconSize(QSize(16, 16));
    // The tool's number in the object name is the key by which BenchButton finds the button again,
    // so the two format strings must stay the same.
    button->setObjectName(QString("bench%1").arg(static_cast<int>(b.tool)));
    row->addWidget(button);
    // The tool is captured by value because b goes out of scope with each pass of the loop, long
    // before a click.
    connect(button, &QToolButton::clicked, this, [this, t = b.tool] {
      switch (t) {
        case TBenchTool::Name: Rename(); break;
        case TBenchTool::SaveAsClass: SaveAsClass(); break;
        case TBenchTool::FromClass: LoadFromClass(); break;
        case TBenchTool::Clear: Clear(); break;
      }
    });
  }
  row->addStretch();
  OuterLayout()->insertWidget(0, bar_);
  ToolButton(TStrTool::NewIn)->setEnabled(false);
  ToolButton(TStrTool::NewOut)->setEnabled(false);
  View()->setToolTip("Load from class ...");
  // The default picker runs the class chooser modally. A result other than 1 gives an empty
  // pointer, which LoadFromClass takes as a cancel.
  PickClass = [this]() -> core::TQXBPtr<model::TDevClass> {
    TwCExplor chooser(Bench().ProjectBase, nullptr, nullptr, hooks_, this);
    if (chooser.exec() != 1) return {};
    return chooser.TakeSelectedClass();
  };
  current = this;
}

TwTestB::~TwTestB() {
  // A bench built later may have taken the place already; clearing without the test would lose
  // that one.
  if (current == this) current = nullptr;
}

TwTestB* TwTestB::Current() { return current; }

QToolButton* TwTestB::BenchButton(TBenchTool tool) const {
  return bar_->findChild<QToolButton*>(QString("bench%1").arg(static_cast<int>(tool)));
}

TStructureDocument* TwTestB::BenchDocument() const {
  return dynamic_cast<TStructureDocument*>(Document());
}

void TwTestB::OpenBench() {
  auto& base = Bench().ProjectBase;
  benchClass_ = EnsureTestBench(base);
  // Without a bench class the window keeps the caption and document it had.
  if (core::IsNilObjId(benchClass_)) return;
  setWindowTitle(shell::ToQt(TestBenchCaption(base, renamed_)));
  auto doc = std::make_unique<TStructureDocument>(base, benchClass_);
  // An instance opens its class's structure, or its class window, as in any structure window.
  shell::TWorkbench& bench = Bench();
  // The hook is tested when an instance is opened, not here, so it may be set or replaced after
  // the bench is open. The same holds for ClassOpener.
  doc->StructureOpener = [&bench](core::TObjId cls) {
    if (bench.PrjEditors.OpenStructure) bench.PrjEditors.OpenStructure(cls);
  };
  doc->ClassOpener = [&bench](core::TObjId cls) {
    if (bench.PrjEditors.EditClass) bench.PrjEditors.EditClass(cls);
  };
  UseClassChooser(*this, base, hooks_);
  // The openers must be set before this call: the move leaves doc empty.
  OpenStructure(std::move(doc), TStrMode::Opened);
  Bench().UpdateSaveCommand();
}

void TwTestB::BuildDiagram() {
  // The base build runs first, so that the flag lands on the frame in place after it; there may be
  // none.
  TwStr::BuildDiagram();
  if (Controller().Frame() != nullptr) Controller().Frame()->Movable = false;
}

// Counts the instances that are not hidden: three instances, one of them hidden, and a link give
// 2. The const_cast is needed because Controller() has no const form.
int TwTestB::InstanceCount() const {
  int n = 0;
  for (TideGElement* e : const_cast<TwTestB*>(this)->Controller().Elements())
    if (dynamic_cast<TstrDevInst*>(e) != nullptr && e->Status != TElemStatus::Hidden) ++n;
  return n;
}

void TwTestB::Sync() {
  // The base call updates the tool buttons by the selection, so the port tools have to be switched
  // off after it.
  TwStr::Sync();
  if (Controller().Frame() != nullptr) Controller().Frame()->Movable = false;
  // The port tools stay off whatever the selection.
  ToolButton(TStrTool::NewIn)->setEnabled(false);
  ToolButton(TStrTool::NewOut)->setEnabled(false);
  // During a drag the commands keep the last count; the first Sync after it passes on the new one.
  if (!Controller().Dragging()) Bench().Commands.SetTestBenchInstances(InstanceCount());
}

void TwTestB::Rename() {
  auto& base = Bench().ProjectBase;
  std::string title = ModelTitle(base);
  // Query edits title in place. A cancel returns before the undo step is opened, so it leaves no
  // empty step behind.
  if (!query_.Query(kMsgTitlePrompt, "", title)) return;
  BeginUndoStep();
  SetModelTitle(base, title);
  // OpenBench passes this flag on, so a later reopening builds its caption as for a renamed bench
  // too.
  renamed_ = true;
  setWindowTitle(shell::ToQt(TestBenchCaption(base, true)));
}

void TwTestB::SaveAsClass() {
  // A bench whose instances are all hidden counts as empty here and in Clear.
  if (InstanceCount() == 0 || !hooks_.NewClass) return;
  if (!Ask(kMsgSaveAsClass)) return;
  auto made = hooks_.NewClass();
  if (!made) return;
  // The new class is loaded again by its id to get it as a TideDevClass, the type CopyBenchTo
  // fills.
  auto dest = core::LoadQXBObj<model::TideDevClass>(&Bench().ProjectBase, made->Id());
  CopyBenchTo(Bench().ProjectBase, benchClass_, *dest);
}

void TwTestB::LoadFromClass() {
  if (!PickClass) return;
  core::TQXBPtr<model::TDevClass> picked = PickClass();
  if (!picked) return;
  // The source is read from the base the picked class belongs to, which need not be the project's.
  auto source = core::LoadQXBObj<model::TideDevClass>(picked->Base(), picked->Id());
  const std::string name = source->Name->Value;
  if (!source->HasStructure()) {
    platform::ShowMessageBox(kMsgNoStructure, name, platform::TMsgButtons::Ok,
                             platform::TMsgIcon::Warning);
    return;
  }
  // The bench is replaced only when the user says so, and the step can take it back.
  if (!Ask(LoadFromClassQuestion(name))) return;
  BeginUndoStep();
  // The namespace is needed: inside the class the plain name finds this method, which takes no
  // arguments, and hides the free function.
  editors::LoadFromClass(Bench().ProjectBase, benchClass_, *source);
  Core().PostReload();
}

void TwTestB::Clear() {
  if (InstanceCount() == 0) return;
  if (!Ask(kMsgClearBench)) return;
  // The step is opened before the records change, so that undo returns to the filled bench.
  BeginUndoStep();
  ClearTestBench(Bench().ProjectBase, benchClass_);
  Core().PostReload();
}

// Only the type and the window's place are written. The base version is not called, and no class
// name is stored because OpenBench finds the bench class itself.
void TwTestB::SaveState(platform::TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "Type", "winTestbed");
  SavePlace(ini, section, this);
}

void TwTestB::LoadState(const platform::TIniFile& ini, const std::string& section) {
  LoadPlace(ini, section, this, 180, 190);
}

}  // namespace editors
