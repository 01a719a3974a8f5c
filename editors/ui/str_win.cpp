// The structure window.
#include "editors/ui/str_win.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <typeinfo>

#include "editors/ui/d_small_ui.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/params_ui.h"
#include "shell/core/ide_messages.h"
#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace editors {

namespace {

struct TToolInfo {
  TStrTool tool;
  const char* hint;
};
const TToolInfo kTools[] = {
    {TStrTool::Choose, "Select element"},
    {TStrTool::NewIn, "New input "},
    {TStrTool::NewOut, "New output"},
    {TStrTool::NewDev, "New local device"},
    {TStrTool::Link, "New link"},
    {TStrTool::AddPoint, "Add a point to the selected link polyline"},
    {TStrTool::DelPoint, "Delete a point from the selected link polyline"},
};
// The tools' pictures, in the order of TStrTool.
const char* const kToolIcons[] = {"btChoose", "btNewIn",    "btNewOut",  "btNewDev",
                                  "btLink",   "btAddPoint", "btDelPoint"};

int ArrowKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    default: return 0;
  }
}

}  // namespace

TwStr::TwStr(shell::TWorkbench& bench, QWidget* parent)
    : shell::TideWinTempl(bench, parent), outer_(new QVBoxLayout(this)), panel_(new QWidget),
      tools_(new QButtonGroup(this)), scroll_(new QScrollArea), view_(new TDiagramView),
      edit_(new QLineEdit(view_)), menu_(new QMenu(this)) {
  setWindowIcon(shell::WorkbenchIcon("STRICO"));
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  panel_->setFixedWidth(30);
  auto* bar = new QVBoxLayout(panel_);
  bar->setContentsMargins(3, 3, 2, 0);
  bar->setSpacing(0);
  for (const TToolInfo& t : kTools) {
    auto* b = new QToolButton;
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFixedSize(25, 25);
    b->setToolTip(t.hint);
    b->setIcon(shell::WorkbenchIcon(kToolIcons[static_cast<int>(t.tool)]));
    b->setIconSize(QSize(16, 16));
    tools_->addButton(b, static_cast<int>(t.tool));
    bar->addWidget(b);
  }
  bar->addStretch();
  tools_->setExclusive(true);
  tools_->button(0)->setChecked(true);
  ToolButton(TStrTool::AddPoint)->setEnabled(false);
  ToolButton(TStrTool::DelPoint)->setEnabled(false);
  connect(tools_, &QButtonGroup::idClicked, this,
          [this](int id) { UseTool(static_cast<TStrTool>(id)); });

  // The diagram takes the whole area beside the tools, and more with scroll bars as it grows.
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(view_);
  scroll_->setBackgroundRole(QPalette::Base);
  scroll_->setFrameShape(QFrame::NoFrame);
  row->addWidget(panel_);
  row->addWidget(scroll_, 1);
  outer_->addLayout(row, 1);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  view_->setMouseTracking(true);
  view_->setAcceptDrops(true);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->installEventFilter(this);
  controller_ = std::make_unique<TDiagramController>(static_cast<IStructureModel&>(*this),
                                                    view_->Context());
  // The logic names what its moves change: the view keeps what it measured of the rest.
  view_->KeepLayout(controller_.get());

  edit_->hide();
  edit_->setFrame(false);
  edit_->resize(57, 19);
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const int want = edit_->fontMetrics().horizontalAdvance(text + "XX");
    if (want > edit_->width()) edit_->resize(want, edit_->height());
  });

  QAction* name = menu_->addAction("&Name ...");
  QAction* params = menu_->addAction("&Parameters ...");
  QAction* structure = menu_->addAction("&Structure");
  QAction* cls = menu_->addAction("&Class");
  menu_->addSeparator();
  QAction* position = menu_->addAction("P&osition ...");
  menuItems_[0] = name, menuItems_[1] = params, menuItems_[2] = structure, menuItems_[3] = cls;
  menuItems_[4] = position;
  connect(name, &QAction::triggered, this, [this] {
    auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected());
    if (inst == nullptr) return;
    controller_->SetSelected(inst->NameLabel);
    Edit(false);
  });
  connect(params, &QAction::triggered, this, [this] { EditParameters(); });
  connect(structure, &QAction::triggered, this, [this] {
    // A class without a structure shows its class window instead (the document decides).
    if (auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected())) OpenInstance(inst);
  });
  connect(cls, &QAction::triggered, this, [this] { OpenInstanceClass(); });
  connect(position, &QAction::triggered, this, [this] { EditPosition(); });
  RunDialog = [](QDialog& dialog) { return dialog.exec(); };
}

QAction* TwStr::MenuItem(TMenuItem item) const { return menuItems_[static_cast<int>(item)]; }

void TwStr::PrepareInstanceMenu() {
  auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected());
  auto* doc = dynamic_cast<TStructureDocument*>(doc_.get());
  const TInstanceFacts facts = inst != nullptr && doc != nullptr ? doc->FactsOf(inst)
                                                                 : TInstanceFacts{};
  // The values of an inherited instance are its ancestor's: they are not edited from here.
  MenuItem(TMenuItem::Parameters)
      ->setEnabled(facts.HasParameters && inst->Status != TElemStatus::Inherited);
  MenuItem(TMenuItem::Structure)->setEnabled(facts.HasStructure);
  MenuItem(TMenuItem::Class)->setEnabled(facts.InProject);
  MenuItem(TMenuItem::Position)->setEnabled(inst != nullptr);
}

void TwStr::EditParameters() {
  auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected());
  auto* doc = dynamic_cast<TStructureDocument*>(doc_.get());
  if (inst == nullptr || doc == nullptr || inst->Record.Empty() ||
      inst->Status == TElemStatus::Inherited)
    return;
  auto rec = core::LoadQXBObj<model::TDevInst>(inst->Record.Base, inst->Record.Id);
  auto& project = Bench().ProjectBase;
  // The test bench's values name nothing of a class.
  core::TQXBPtr<model::TqxDevClass> owner;
  if (!(project.PrjH && project.PrjH->RootClass == doc->ClassId()))
    owner = core::LoadQXBObj<model::TqxDevClass>(doc->Base(), doc->ClassId());
  TParamGrid grid(*rec, owner.get());
  TwParam dialog(grid, nullptr, this);
  if (!menuPoint_.isNull()) dialog.move(menuPoint_);
  RunDialog(dialog);
}

void TwStr::OpenInstanceClass() {
  auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected());
  auto* doc = dynamic_cast<TStructureDocument*>(doc_.get());
  if (inst == nullptr || doc == nullptr) return;
  const TInstanceFacts facts = doc->FactsOf(inst);
  if (facts.InProject && Bench().PrjEditors.EditClass) Bench().PrjEditors.EditClass(facts.ClassId);
}

void TwStr::EditPosition() {
  auto* inst = dynamic_cast<TstrDevInst*>(controller_->Selected());
  if (inst == nullptr) return;
  std::optional<TBoxPosition> frame;
  if (const TstrDevClass* f = controller_->Frame())
    frame = TBoxPosition{f->Top, f->Left, f->Height, f->Width};
  TdPos dialog(inst->NameLabel->Name(), {inst->Top, inst->Left, inst->Height, inst->Width}, this,
               frame);
  if (RunDialog(dialog) != QDialog::Accepted) return;
  const TBoxPosition p = dialog.Position();
  controller_->PlaceInstance(inst, p.Left, p.Top, p.Width, p.Height);
  Sync();
}

// ---- The viewer of the shown class -----------------------------------------------------------------

class TwStr::TClassViewer final : public core::TqxbViewer {
 public:
  TClassViewer(TwStr& window, core::TQXBObj& shown) : window_(window), shown_(&shown) {
    shown.AddViewer(this);
  }
  ~TClassViewer() override {
    ReleaseInstanceClasses();
    if (shown_ != nullptr) shown_->RemoveViewer(this);
  }
  // Watches the class of an instance too (held until ReleaseInstanceClasses).
  void Observe(core::TQXBPtr<core::TQXBObj> cls) {
    if (!cls || cls.get() == shown_) return;
    cls->AddViewer(this);
    instanceClasses_.push_back(std::move(cls));
  }
  void ReleaseInstanceClasses() {
    for (auto& cls : instanceClasses_) cls->RemoveViewer(this);
    instanceClasses_.clear();
  }
  void ObjectChanged(core::TQXBObj*) override {
    // The active window's own edits show themselves (a reload would drop the selection after a
    // frame drag); one reload answers every change made before it runs.
    if (window_.active_ || window_.reloadPosted_) return;
    window_.reloadPosted_ = true;
    window_.PostMessage(shell::WM_RELOAD);
  }
  void ObjectDeleted(core::TQXBObj* obj) override {
    // The shown class gone, the window goes; an instance's class gone, the diagram is rebuilt.
    if (obj == shown_) {
      shown_ = nullptr;
      window_.PostMessage(shell::WM_CLOSE);
      return;
    }
    if (!window_.reloadPosted_) {
      window_.reloadPosted_ = true;
      window_.PostMessage(shell::WM_RELOAD);
    }
  }

 private:
  TwStr& window_;
  core::TQXBObj* shown_;  // the shown class (the window holds it)
  std::vector<core::TQXBPtr<core::TQXBObj>> instanceClasses_;  // the instances' classes
};

TwStr::~TwStr() {
  viewer_.reset();
  view_->KeepLayout(nullptr);
  controller_.reset();
  // The window's steps end with it.
  if (Core().EditBase != nullptr) Core().CloseUndoSteps();
}

QToolButton* TwStr::ToolButton(TStrTool tool) const {
  return static_cast<QToolButton*>(tools_->button(static_cast<int>(tool)));
}

void TwStr::OpenStructure(std::unique_ptr<IStructureDocument> doc, TStrMode mode) {
  doc_ = std::move(doc);
  Core().EditBase = doc_ != nullptr ? doc_->Base() : nullptr;
  viewer_.reset();
  shownClass_ = {};
  if (auto* records = dynamic_cast<TStructureDocument*>(doc_.get())) {
    shownClass_ = records->ShownClass();
    if (shownClass_) viewer_ = std::make_unique<TClassViewer>(*this, *shownClass_);
  }
  controller_->SetMode(mode);
  BuildDiagram();
}

void TwStr::BuildDiagram() {
  if (doc_ == nullptr) return;
  const TStrMode mode = controller_->Mode();
  // The caption names the class as it now is (renamed in its class window, it follows); a
  // caption another window gave (the test bench's) stays.
  if (windowTitle().isEmpty() || windowTitle() == ownCaption_) {
    ownCaption_ = shell::ToQt(kStructureCaptionPrefix + doc_->ClassName() + "]");
    setWindowTitle(ownCaption_);
  }
  controller_->SetElements(doc_->Build(view_->Context()));
  if (viewer_ != nullptr) {
    viewer_->ReleaseInstanceClasses();
    if (auto* records = dynamic_cast<TStructureDocument*>(doc_.get()))
      for (auto& cls : records->InstanceClasses(controller_->Elements()))
        viewer_->Observe(std::move(cls));
  }
  view_->SetElements(controller_->Elements());
  shownElements_ = controller_->Elements().size();
  view_->FitToDiagram();
  if (mode != TStrMode::Rebuilt) FitWindow();
  if (mode == TStrMode::NewInstance) UseTool(TStrTool::NewDev);
  Sync();
}

void TwStr::FitWindow() {
  // The diagram's size is its extent plus 20; the window fits it beside the tool bar, never
  // lower than the tool bar nor narrower than its caption.
  const int captionWidth = fontMetrics().horizontalAdvance(windowTitle()) + 60;
  const int frame = 2 * scroll_->frameWidth();
  const QSize diagram = view_->DiagramSize();
  FitClient(QSize(panel_->width() + std::max(captionWidth, diagram.width()) + frame + 5,
                  TopBarHeight() + std::max(DiagramTop(), diagram.height()) + frame + 5));
}

void TwStr::Reload() {
  reloadPosted_ = false;
  if (undoneInPlace_) {
    // The undo this reload was posted for has put the diagram back already.
    undoneInPlace_ = false;
    return;
  }
  if (edit_->isVisible()) edit_->hide();
  // A reload for a change made elsewhere (a renamed port, say) keeps what the user selected here
  // when the diagram still has the same elements.
  const std::vector<TideGElement*> before = controller_->Elements();
  const auto at = std::find(before.begin(), before.end(), controller_->Selected());
  const std::size_t selectedAt = at == before.end() ? before.size() : at - before.begin();
  const std::type_info* selectedType =
      selectedAt < before.size() ? &typeid(*before[selectedAt]) : nullptr;
  controller_->SetMode(TStrMode::Rebuilt);
  BuildDiagram();
  const std::vector<TideGElement*> after = controller_->Elements();
  if (selectedType != nullptr && after.size() == before.size() &&
      typeid(*after[selectedAt]) == *selectedType)
    controller_->SetSelected(after[selectedAt]);
}

void TwStr::Sync() {
  view_->SetLogicalCursor(controller_->Cursor());
  const auto elements = controller_->Elements();
  if (elements.size() != shownElements_) {
    view_->SetElements(elements);
    shownElements_ = elements.size();
  }
  if (controller_->TakeRepaintAll()) {
    // The diagram may have grown: the view follows with its scroll bars.
    if (!controller_->Dragging()) view_->FitToDiagram();
    view_->update();
  }
  controller_->TakeDirty();  // the view heard them already
  const TStrCommands c = controller_->Commands();
  ToolButton(TStrTool::AddPoint)->setEnabled(c.AddPoint);
  ToolButton(TStrTool::DelPoint)->setEnabled(c.DelPoint);
  TStrTool shown = TStrTool::Choose;
  switch (controller_->Mode()) {
    case TStrMode::NewInput:
    case TStrMode::PendingInput: shown = TStrTool::NewIn; break;
    case TStrMode::NewOutput:
    case TStrMode::PendingOutput: shown = TStrTool::NewOut; break;
    case TStrMode::NewInstance: shown = TStrTool::NewDev; break;
    case TStrMode::NewLink: shown = TStrTool::Link; break;
    case TStrMode::AddPoint: shown = TStrTool::AddPoint; break;
    case TStrMode::DelPoint: shown = TStrTool::DelPoint; break;
    default: break;
  }
  ToolButton(shown)->setChecked(true);
  if (active_) Activated();
}

void TwStr::UseTool(TStrTool tool) {
  switch (tool) {
    case TStrTool::Choose: controller_->ChooseTool(); break;
    case TStrTool::NewIn: controller_->PortTool(true); break;
    case TStrTool::NewOut: controller_->PortTool(false); break;
    case TStrTool::NewDev:
      if (ChooseInstanceClass && ChooseInstanceClass())
        controller_->InstanceTool();
      else
        controller_->ChooseTool();
      break;
    case TStrTool::Link: controller_->LinkTool(); break;
    case TStrTool::AddPoint: controller_->AddPointTool(); break;
    case TStrTool::DelPoint: controller_->DelPointTool(); break;
  }
  Sync();
}

// ---- Events -------------------------------------------------------------------------------------

bool TwStr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      PostMessage(shell::WM_ENDNAMEEDIT, key == Qt::Key_Escape ? 0 : 1);
      return true;
    }
    return false;
  }
  if (watched != view_ || doc_ == nullptr) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint p = m->position().toPoint();
      view_->setFocus();
      if (m->button() == Qt::LeftButton) {
        if (controller_->PressEndsNameEdit(p.x(), p.y())) {
          controller_->EndNameEdit(true, shell::FromQt(edit_->text()));
          edit_->hide();
        }
        controller_->Press(p.x(), p.y(), (m->modifiers() & Qt::ShiftModifier) != 0);
      } else if (m->button() == Qt::RightButton) {
        if (controller_->RightPress(p.x(), p.y()) != nullptr) {
          Sync();
          menuPoint_ = m->globalPosition().toPoint();
          PrepareInstanceMenu();
          menu_->popup(menuPoint_);
        }
      }
      Sync();
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint p = m->position().toPoint();
      controller_->Move(p.x(), p.y());
      TstrDevInst* over = controller_->HoverInstance();
      view_->setToolTip(over != nullptr ? shell::ToQt(doc_->HintOf(over)) : QString());
      Sync();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() != Qt::LeftButton) return true;
      const QPoint p = m->position().toPoint();
      controller_->Release(p.x(), p.y());
      Sync();
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      if (controller_->Selected() != nullptr) PostMessage(shell::WM_BEGINNAMEEDIT);
      return true;
    }
    case QEvent::DragEnter: {
      // A class's drag comes in at the diagram's edge, outside the frame as a rule (a new
      // class's frame is small): refused there, the drag would never reach the view again. The
      // view takes part in every drag of a class this structure can hold, and each move decides
      // by its point.
      auto* d = static_cast<QDragEnterEvent*>(event);
      if (d->mimeData()->hasFormat(kClassMimeType) && AcceptsClass())
        d->acceptProposedAction();
      else
        d->ignore();
      return true;
    }
    case QEvent::DragMove: {
      auto* d = static_cast<QDragMoveEvent*>(event);
      const QPoint p = d->position().toPoint();
      if (d->mimeData()->hasFormat(kClassMimeType) && AcceptsClassDrop(p.x(), p.y()))
        d->acceptProposedAction();
      else
        d->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(event);
      const QPoint p = d->position().toPoint();
      if (d->mimeData()->hasFormat(kClassMimeType) && DropClass(p.x(), p.y()))
        d->acceptProposedAction();
      return true;
    }
    case QEvent::KeyPress: {
      const int key = ArrowKey(static_cast<QKeyEvent*>(event)->key());
      if (key == 0) return false;
      MoveSelection(key);
      return true;
    }
    default: return false;
  }
}

bool TwStr::AcceptsClass() {
  auto* doc = dynamic_cast<TStructureDocument*>(doc_.get());
  auto* cls = dynamic_cast<model::TDevClass*>(Bench().DragObject);
  if (doc == nullptr || cls == nullptr) return false;
  try {
    return doc->RefusalFor(*cls).empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool TwStr::AcceptsClassDrop(int x, int y) {
  return controller_->DropPointFree(x, y) && AcceptsClass();
}

bool TwStr::DropClass(int x, int y) {
  if (!AcceptsClassDrop(x, y)) return false;
  auto* doc = static_cast<TStructureDocument*>(doc_.get());
  auto* cls = static_cast<model::TDevClass*>(Bench().DragObject);
  auto* project = dynamic_cast<model::TqxlBase*>(doc->Base());
  if (project == nullptr) return false;
  core::TQXBPtr<model::TDevClass> local;
  {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      local = cls->Base() == project ? core::LoadQXBObj<model::TDevClass>(project, cls->Id())
                                     : project->ImportClass(*cls);
    } catch (...) {
      QGuiApplication::restoreOverrideCursor();
      throw;
    }
    QGuiApplication::restoreOverrideCursor();
  }
  if (!local) return false;
  doc->SetInstanceClass(std::move(local));
  const bool placed = controller_->DropInstance(x, y) != nullptr;
  // The window that took the new instance is the active one: Undo goes to it.
  if (placed) Raise();
  view_->setFocus();
  Sync();
  return placed;
}

void TwStr::HandleMessage(int message, std::intptr_t wParam) {
  if (message == shell::WM_BEGINNAMEEDIT) {
    StartNameEdit();
  } else if (message == shell::WM_ENDNAMEEDIT) {
    const bool accept = wParam > 0;
    const std::string text = shell::FromQt(edit_->text());
    edit_->hide();
    controller_->EndNameEdit(accept, text);
    view_->setFocus();
    Sync();
  }
}

void TwStr::StartNameEdit() {
  if (!controller_->BeginNameEdit()) {
    Sync();
    return;
  }
  TideName* label = controller_->LabelToEdit();
  edit_->setText(shell::ToQt(label->Name()));
  const int w = edit_->fontMetrics().horizontalAdvance(edit_->text() + "XX");
  edit_->setGeometry(label->Left, label->Top, w, edit_->fontMetrics().height() + 2);
  edit_->show();
  edit_->setFocus();
  edit_->selectAll();
  Sync();
}

// ---- Template operations --------------------------------------------------------------------------

bool TwStr::Delete(bool) {
  const bool done = controller_->DeleteSelection();
  Sync();
  return done;
}

bool TwStr::Edit(bool) {
  if (controller_->Selected() == nullptr) return false;
  PostMessage(shell::WM_BEGINNAMEEDIT);
  return true;
}

void TwStr::EditAsText() {
  // F2 renames in place: an instance or a pin of the frame by its name label.
  TideGElement* selected = controller_->Selected();
  TstrItfCompName* label = nullptr;
  if (auto* inst = dynamic_cast<TstrDevInst*>(selected)) label = inst->NameLabel;
  if (auto* pin = dynamic_cast<TstrItfComp*>(selected); pin != nullptr && pin->OnFrame)
    label = pin->NameLabel;
  if (label != nullptr) controller_->SetSelected(label);
  if (dynamic_cast<TideName*>(controller_->Selected()) != nullptr) Edit(false);
}

void TwStr::MoveSelection(int key) {
  controller_->Key(key);
  // A box moved past the diagram's size makes it grow, with its scroll bars; a move inside it
  // leaves the size alone.
  if (TideGElement* moved = controller_->Selected()) {
    const TGRect b = moved->BoundsAll();
    const double scale = moved->Scale() > 0 ? moved->Scale() : 1.0;
    if ((b.Right + 20) * scale > view_->width() || (b.Bottom + 20) * scale > view_->height())
      view_->FitToDiagram();
  }
  Sync();
}

void TwStr::AlignSelection(shell::THorzAlign horz, shell::TVertAlign vert) {
  controller_->Align(horz, vert);
  Sync();
}

void TwStr::PrintContents(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  const double scale = PrintScale(view_->Extent(), device->width(), device->height());
  TideGElement* kept = controller_->Selected();
  controller_->SetSelected(nullptr);
  view_->Render(painter, scale);
  controller_->SetSelected(kept);
}

void TwStr::Activated() {
  active_ = true;
  auto& cmd = Bench().Commands;
  const TStrCommands c = controller_->Commands();
  cmd.SetCanAdd(false);
  cmd.SetCanIns(false);
  cmd.SetCanDel(c.CanDel);
  cmd.SetCanUndo(Core().UndoOffered() > 0);
  cmd.SetCanEdit(c.CanEdit);
  cmd.SetCanAlign(c.CanAlign);
  cmd.SetCanMove(c.CanMove);
}

void TwStr::Deactivated() {
  active_ = false;
  Bench().Commands.SetCanAlign(false);
  Bench().Commands.SetCanMove(false);
  controller_->Deactivate();
  Sync();
}

void TwStr::SaveState(platform::TIniFile& ini, const std::string& section) {
  QWidget* f = MdiFrameOf(this);
  ini.WriteString(section, "Type", "winStructure");
  ini.WriteString(section, "Class", doc_ != nullptr ? doc_->ClassName() : std::string());
  const bool maximized = f->isMaximized();
  ini.WriteBool(section, "MAXIMIZED", maximized);
  if (maximized) f->showNormal();
  SaveBounds(ini, section, this);
}

void TwStr::LoadState(const platform::TIniFile& ini, const std::string& section) {
  LoadBounds(ini, section, this, 180, 200);
  const std::string name = ini.ReadString(section, "Class", "");
  std::unique_ptr<IStructureDocument> doc;
  if (!name.empty() && Opener) doc = Opener(name);
  if (doc == nullptr) {
    PostMessage(shell::WM_CLOSE);
    return;
  }
  OpenStructure(std::move(doc), TStrMode::Rebuilt);
}

// ---- The logic's model ----------------------------------------------------------------------------

void TwStr::BeginUndoStep() {
  if (Core().EditBase == nullptr) return;
  Core().BeginUndoStep();
  controller_->StepBegun(Core().UndoSteps);
}

void TwStr::Undo() {
  if (Core().UndoOffered() == 0) return;
  const int number = Core().UndoSteps;
  // The diagram shows the records as they were after the step only when no other window has a
  // step (its undone pages may hold theirs) and no reload is waiting.
  const bool alone = Bench().UndoStepCount == number && !reloadPosted_;
  // The step's reload is posted: what the viewer hears of the records undone is in it.
  reloadPosted_ = true;
  shell::TideWinTempl::Undo();
  if (controller_->UndoInPlace(number) && alone) {
    undoneInPlace_ = true;
    reloadPosted_ = false;
    Sync();
  }
}

std::unique_ptr<TstrDevInst> TwStr::NewDeviceInstance(int x, int y, int w, int h) {
  BeginUndoStep();
  return doc_->NewDeviceInstance(x, y, w, h);
}

std::unique_ptr<TstrLink> TwStr::NewLink(TstrItfComp* pin) {
  BeginUndoStep();
  return doc_->NewLink(pin, controller_->Frame());
}

bool TwStr::NewPort(TStrMode mode, int side, double disp) { return doc_->NewPort(mode, side, disp); }
void TwStr::ClassChanged() { doc_->ClassChanged(); }
void TwStr::PostReload() {
  reloadPosted_ = true;
  Core().PostReload();
}
std::string TwStr::ObjectName(TideGElement* element) { return doc_->ObjectName(element); }
void TwStr::DeleteObject(TideGElement* element) { doc_->DeleteObject(element); }
bool TwStr::CheckNewName(const std::string& name) { return doc_->CheckNewName(name); }
void TwStr::StoreName(TideName* label, const std::string& name) { doc_->StoreName(label, name); }
void TwStr::EditPort(TstrItfComp* pin) { doc_->EditPort(pin); }
void TwStr::OpenInstance(TstrDevInst* instance) { doc_->OpenInstance(instance); }

void UseClassChooser(TwStr& window, model::TqxlBase& project, TChooserHooks hooks) {
  window.ChooseInstanceClass = [&window, &project, hooks] {
    auto* doc = dynamic_cast<TStructureDocument*>(window.Document());
    if (doc == nullptr) return false;
    auto container = core::LoadQXBObj<model::TDevClass>(&project, doc->ClassId());
    TwCExplor chooser(project, nullptr, container.get(), hooks, &window);
    if (chooser.exec() != 1) return false;
    doc->SetInstanceClass(chooser.TakeSelectedClass());
    return doc->InstanceClass() != nullptr;
  };
}

}  // namespace editors
