// The option dialogs' windows.
#include "shell/ui/option_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "shell/core/project_session.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"

namespace shell {

namespace {

QColor ColorOf(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

TFontSpec SpecOf(const QFont& font, TFontSpec spec) {
  spec.Name = FromQt(font.family());
  spec.Size = font.pointSize() > 0 ? font.pointSize() : spec.Size;
  spec.Height = -(spec.Size * spec.PixelsPerInch + 36) / 72;
  spec.Bold = font.bold();
  spec.Italic = font.italic();
  spec.Underline = font.underline();
  spec.Strikeout = font.strikeOut();
  return spec;
}

// OK and Cancel (and further buttons) at the dialog's foot, right-aligned.
QHBoxLayout* ButtonRow(QDialog* dialog, QVBoxLayout* main, QPushButton*& ok) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  ok = new QPushButton("OK", dialog);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dialog);
  row->addWidget(ok);
  row->addWidget(cancel);
  main->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return row;
}

QSpinBox* Spin(QWidget* parent, int min, int max, int value) {
  auto* s = new QSpinBox(parent);
  s->setRange(min, max);
  s->setValue(value);
  return s;
}

}  // namespace

// ---- Environment options ------------------------------------------------------------------------

TdEnvOpt::TdEnvOpt(const TIDEcfg& cfg, QWidget* parent) : QDialog(parent), edit_(cfg) {
  setWindowTitle("Environment options");
  setModal(true);
  auto* main = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  main->addWidget(Pages);

  auto* general = new QWidget;
  auto* gl = new QFormLayout(general);
  UndoLimit = Spin(general, 1, 1000, edit_.UndoMax);
  gl->addRow("Undo limit", UndoLimit);
  Pages->addTab(general, "General");

  auto* colors = new QWidget;
  auto* cl = new QHBoxLayout(colors);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Element:", colors));
  Elements = new QListWidget(colors);
  for (const char* name : kColorElementNames) Elements->addItem(name);
  Elements->setCurrentRow(0);
  left->addWidget(Elements);
  cl->addLayout(left);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel("Color:", colors));
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  for (int i = 0; i < 16; ++i) {
    auto* b = new QToolButton(colors);
    b->setFixedSize(22, 22);
    b->setCheckable(true);
    b->setAutoRaise(false);
    const QColor c = ColorOf(kColorGrid[static_cast<std::size_t>(i)]);
    b->setStyleSheet(QString("QToolButton { background: %1; border: 1px solid gray; }"
                             "QToolButton:checked { border: 3px solid %2; }")
                         .arg(c.name(), c.lightness() < 128 ? "white" : "black"));
    grid->addWidget(b, i / 4, i % 4);
    Swatches[static_cast<std::size_t>(i)] = b;
    connect(b, &QToolButton::clicked, this, [this, i] {
      edit_.ClickColor(i);
      ShowMark();
    });
  }
  right->addLayout(grid);
  right->addStretch();
  cl->addLayout(right);
  connect(Elements, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    edit_.SelectElement(static_cast<TColorElement>(row));
    ShowMark();
  });
  Pages->addTab(colors, "Colors");

  auto* display = new QWidget;
  auto* dl = new QVBoxLayout(display);
  MarkInh = new QCheckBox("mark inherited and overrided elements", display);
  MarkInh->setChecked(edit_.MarkInh());
  connect(MarkInh, &QCheckBox::toggled, this, [this](bool on) { edit_.SetMarkInh(on); });
  dl->addWidget(MarkInh);
  auto* gridRow = new QFormLayout;
  GridSize = Spin(display, 1, 10, edit_.Grid);
  gridRow->addRow("Grid size", GridSize);
  dl->addLayout(gridRow);
  auto* format = new QGroupBox("Floating point format", display);
  auto* fl = new QHBoxLayout(format);
  auto* kinds = new QVBoxLayout;
  FormatKind = new QButtonGroup(this);
  const char* kindNames[3] = {"general", "fixed", "exponent"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(kindNames[i], format);
    FormatKind->addButton(r, i);
    kinds->addWidget(r);
  }
  // Kinds are 0 general, 1 exponent, 2 fixed; the buttons read general, fixed, exponent.
  const int shown = edit_.RealFormat.Kind == 0 ? 0 : edit_.RealFormat.Kind == 1 ? 2 : 1;
  FormatKind->button(shown)->setChecked(true);
  fl->addLayout(kinds);
  auto* numbers = new QFormLayout;
  Precision = Spin(format, 0, 18, edit_.RealFormat.Precision);
  Digits = Spin(format, 0, 18, edit_.RealFormat.Digits);
  numbers->addRow("precision", Precision);
  numbers->addRow("digits", Digits);
  fl->addLayout(numbers);
  dl->addWidget(format);
  dl->addStretch();
  Pages->addTab(display, "Display");

  auto* fonts = new QWidget;
  auto* fo = new QGridLayout(fonts);
  WindowFont = new QLineEdit(fonts);
  EditorFont = new QLineEdit(fonts);
  for (QLineEdit* e : {WindowFont, EditorFont}) e->setReadOnly(true);
  auto* windowButton = new QPushButton("Change font ...", fonts);
  auto* editorButton = new QPushButton("Change font ...", fonts);
  fo->addWidget(new QLabel("Window font", fonts), 0, 0);
  fo->addWidget(WindowFont, 1, 0);
  fo->addWidget(windowButton, 1, 1);
  fo->addWidget(new QLabel("Text editor font", fonts), 2, 0);
  fo->addWidget(EditorFont, 3, 0);
  fo->addWidget(editorButton, 3, 1);
  fo->setRowStretch(4, 1);
  connect(windowButton, &QPushButton::clicked, this, [this] { ChooseFont(false); });
  connect(editorButton, &QPushButton::clicked, this, [this] { ChooseFont(true); });
  ShowFont(WindowFont, edit_.WindowFont());
  ShowFont(EditorFont, edit_.EditorFont());
  Pages->addTab(fonts, "Fonts");

  ButtonRow(this, main, Ok);
  if (edit_.StartPage() >= 0) Pages->setCurrentIndex(edit_.StartPage());
  ShowMark();
}

void TdEnvOpt::ShowMark() {
  const int mark = edit_.MarkedColor();
  for (int i = 0; i < 16; ++i) Swatches[static_cast<std::size_t>(i)]->setChecked(i == mark);
}

void TdEnvOpt::ShowFont(QLineEdit* edit, const TFontSpec& font) {
  edit->setText(ToQt(font.Name) + "  " + QString::number(font.Size));
  edit->setFont(QtFontOf(font));
}

void TdEnvOpt::ChooseFont(bool editor) {
  const TFontSpec& now = editor ? edit_.EditorFont() : edit_.WindowFont();
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, QtFontOf(now), this);
  if (!ok) return;
  const TFontSpec spec = SpecOf(chosen, now);
  if (editor) {
    edit_.SetEditorFont(spec);
    ShowFont(EditorFont, spec);
  } else {
    edit_.SetWindowFont(spec);
    ShowFont(WindowFont, spec);
  }
}

int TdEnvOpt::Apply(TIDEcfg& cfg) {
  edit_.UndoMax = UndoLimit->value();
  edit_.Grid = GridSize->value();
  const int kind = FormatKind->checkedId();
  edit_.RealFormat.Kind = kind == 0 ? 0 : kind == 2 ? 1 : 2;
  edit_.RealFormat.Precision = Precision->value();
  edit_.RealFormat.Digits = Digits->value();
  edit_.Apply(cfg, Pages->currentIndex());
  return cfg.SaveToRegistry();
}

// ---- Project options ----------------------------------------------------------------------------

TdPrjOpt::TdPrjOpt(TWorkbench& bench, QWidget* parent)
    : QDialog(parent),
      bench_(bench),
      form_(PrjOptFormOf(*bench.ProjectOptions, JavaGeneratorInstalled(bench.Config->HomeDir))) {
  setWindowTitle("Project Options");
  setModal(true);
  auto* main = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  main->addWidget(Pages);

  auto* general = new QWidget;
  auto* gl = new QVBoxLayout(general);
  gl->addWidget(new QLabel("Library search path", general));
  LibPath = new QLineEdit(ToQt(form_.LibPath), general);
  gl->addWidget(LibPath);
  Pragma = new QCheckBox("Generate \"pragma\" statements", general);
  FullCheck = new QCheckBox("Full validation on change", general);
  gl->addWidget(Pragma);
  gl->addWidget(FullCheck);
  gl->addStretch();
  Pages->addTab(general, "General");

  auto* modelPage = new QWidget;
  auto* ml = new QVBoxLayout(modelPage);
  Auto = new QCheckBox("IQXSAuto", modelPage);
  CheckBounds = new QCheckBox("Bounds checking", modelPage);
  DebugInfo = new QCheckBox("Debug information", modelPage);
  for (QCheckBox* c : {Auto, CheckBounds, DebugInfo}) ml->addWidget(c);
  auto* kind = new QGroupBox("Create model as", modelPage);
  auto* kl = new QVBoxLayout(kind);
  Model = new QButtonGroup(this);
  const char* names[3] = {"Program", "Shared library", "Java Application"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(names[i], kind);
    Model->addButton(r, i);
    kl->addWidget(r);
  }
  Model->button(2)->setEnabled(form_.JavaEnabled);
  if (form_.Model != TModelChoice::None)
    Model->button(static_cast<int>(form_.Model))->setChecked(true);
  ml->addWidget(kind);
  ml->addStretch();
  Pages->addTab(modelPage, "Model");

  Pragma->setChecked(form_.Pragma);
  FullCheck->setChecked(form_.FullCheck);
  Auto->setChecked(form_.qxsAuto);
  CheckBounds->setChecked(form_.CheckBounds);
  DebugInfo->setChecked(form_.DebugInfo);
  Pages->setCurrentIndex(form_.Page);

  QHBoxLayout* row = ButtonRow(this, main, Ok);
  Help = new QPushButton("Help", this);
  row->addWidget(Help);
  connect(Help, &QPushButton::clicked, this, [this] {
    if (bench_.Help)
      bench_.Help->ShowHelp(bench_.Config->HomeDir + "/Help/getstart.hlp", "HELPID_GETSTART11");
  });
}

int TdPrjOpt::Apply() {
  form_.LibPath = FromQt(LibPath->text());
  form_.Pragma = Pragma->isChecked();
  form_.FullCheck = FullCheck->isChecked();
  form_.qxsAuto = Auto->isChecked();
  form_.CheckBounds = CheckBounds->isChecked();
  form_.DebugInfo = DebugInfo->isChecked();
  const int id = Model->checkedId();
  form_.Model = id < 0 ? TModelChoice::None : static_cast<TModelChoice>(id);
  return ApplyPrjOptForm(form_, Pages->currentIndex(), *bench_.ProjectOptions, bench_.Commands,
                         ProjectIniFile(bench_.Config->ProjectFile));
}

void InstallOptionCommands(TMainQX3W& window, TWorkbench& bench) {
  window.SetCommandHandler(TCommand::IDEOpt, [&window, &bench] {
    TdEnvOpt dialog(*bench.Config, &window);
    if (dialog.exec() != QDialog::Accepted) return;
    if (const int err = dialog.Apply(*bench.Config); err != 0)
      model::ShellServices().Messages->Show(
          std::string("The settings cannot be written: ") + std::strerror(err), "Error",
          platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    if (dialog.Edit().Changed()) window.ApplyFontToAll();
  });
  window.SetCommandHandler(TCommand::Options, [&window, &bench] {
    if (!bench.ProjectBase.IsOpen() || !bench.ProjectOptions) return;
    TdPrjOpt dialog(bench, &window);
    if (dialog.exec() != QDialog::Accepted) return;
    if (const int err = dialog.Apply(); err != 0)
      model::ShellServices().Messages->Show(
          "The project options cannot be written to " + ProjectIniFile(bench.Config->ProjectFile) +
              ": " + std::strerror(err),
          "Error", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
  });
}

}  // namespace shell
