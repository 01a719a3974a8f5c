// The workbench's modal text editor and its dialogs.
#include "shell/ui/text_editor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/ui/icons.h"
#include "shell/ui/qt_services.h"

namespace shell {

namespace {

// Runs a modal plain-text editor over a caller's list of lines and hands the text back through
// that list and an optional apply callback. Load fills the widget; the search, import and export
// commands then work on a fresh CurrentLines() snapshot. Searching uses the snapshot joined with
// CR LF, while the widget counts one position per line end, so positions are converted both ways.
// Editing commands report to Changed(), which marks the text and enables Undo. Leaving goes
// through Finish, which ends the dialog with a result; Ok stores the lines and asks the callback
// first.
constexpr const char* kFileFilter = "Textual files|*.txt|DOC-files|*.doc|All files|*.*";

// Goes through the shared message service and not straight to QMessageBox, so a service that
// answers from a script can stand in for the user.
platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                         platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  return model::ShellServices().Messages->Show(text, caption, buttons, icon);
}

void NotFound(const QString& typed) {
  Box(NotFoundText(FromQt(typed)), "Information", platform::TMsgButtons::Ok,
      platform::TMsgIcon::Information);
}

// A text field of the find and replace dialogs, labelled `label` in row `row`.
QLineEdit* SearchField(QDialog* dialog, QGridLayout* grid, int row, const char* label,
                       int columns) {
  grid->addWidget(new QLabel(label, dialog), row, 0);
  auto* field = new QLineEdit(dialog);
  // The field takes no more than the search functions use; RunFind and RunReplace cut to the same
  // limit.
  field->setMaxLength(static_cast<int>(kMaxSearchText));
  field->setMinimumWidth(220);
  grid->addWidget(field, row, 1, 1, columns);
  return field;
}

}  // namespace

// ---- Dialogs ------------------------------------------------------------------------------------

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Find");
  auto* grid = new QGridLayout(this);
  FindText = SearchField(this, grid, 0, "Find what:", 2);
  WholeWord = new QCheckBox("Match whole word only", this);
  MatchCase = new QCheckBox("Match case", this);
  grid->addWidget(WholeWord, 1, 0, 1, 2);
  grid->addWidget(MatchCase, 2, 0, 1, 2);
  auto* direction = new QGroupBox("Direction", this);
  auto* row = new QHBoxLayout(direction);
  Up = new QRadioButton("Up", direction);
  Down = new QRadioButton("Down", direction);
  Down->setChecked(true);
  row->addWidget(Up);
  row->addWidget(Down);
  grid->addWidget(direction, 1, 2, 2, 1);
  FindNext = new QPushButton("Find Next", this);
  FindNext->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  grid->addWidget(FindNext, 0, 3);
  grid->addWidget(cancel, 1, 3);
  // The dialog does not search by itself. The editor sets OnFind to its RunFind; as long as it is
  // unset, the button does nothing.
  connect(FindNext, &QPushButton::clicked, this, [this] {
    if (OnFind) OnFind();
  });
  // Hidden, not destroyed: the text and options stay, and Find next reads them from here later.
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

TFindOptions TFindDialog::Options() const {
  return {Down->isChecked(), MatchCase->isChecked(), WholeWord->isChecked()};
}

void TFindDialog::SetOptions(const TFindOptions& options) {
  Down->setChecked(options.Down);
  Up->setChecked(!options.Down);
  MatchCase->setChecked(options.MatchCase);
  WholeWord->setChecked(options.WholeWord);
}

TReplaceDialog::TReplaceDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Replace");
  auto* grid = new QGridLayout(this);
  FindText = SearchField(this, grid, 0, "Find what:", 1);
  ReplaceText = SearchField(this, grid, 1, "Replace with:", 1);
  WholeWord = new QCheckBox("Match whole word only", this);
  MatchCase = new QCheckBox("Match case", this);
  grid->addWidget(WholeWord, 2, 0, 1, 2);
  grid->addWidget(MatchCase, 3, 0, 1, 2);
  FindNext = new QPushButton("Find Next", this);
  FindNext->setDefault(true);
  Replace = new QPushButton("Replace", this);
  ReplaceAll = new QPushButton("Replace All", this);
  auto* cancel = new QPushButton("Cancel", this);
  grid->addWidget(FindNext, 0, 2);
  grid->addWidget(Replace, 1, 2);
  grid->addWidget(ReplaceAll, 2, 2);
  grid->addWidget(cancel, 3, 2);
  connect(FindNext, &QPushButton::clicked, this, [this] {
    if (OnFind) OnFind();
  });
  connect(Replace, &QPushButton::clicked, this, [this] {
    if (OnReplace) OnReplace(false);
  });
  connect(ReplaceAll, &QPushButton::clicked, this, [this] {
    if (OnReplace) OnReplace(true);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

TFindOptions TReplaceDialog::Options() const {
  // This dialog offers no direction, so Down is fixed to true. When its Find Next copies the
  // options into the find dialog, a later F3 searches downwards too.
  return {true, MatchCase->isChecked(), WholeWord->isChecked()};
}

TDlgLineNumb::TDlgLineNumb(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Goto line number");
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel("Enter new line number", this));
  // Any text may be typed; GotoLine judges it after the dialog is accepted.
  sNumb = new QLineEdit("1", this);
  sNumb->setMaxLength(255);
  column->addWidget(sNumb);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TKeywordHighlighter::TKeywordHighlighter(QTextDocument* document, const QTextCharFormat& keyword)
    : QSyntaxHighlighter(document), keyword_(keyword) {}

// Qt calls this for a line that needs its formats set again. Nothing is carried over from the line
// before, so a keyword cannot span a line end.
void TKeywordHighlighter::highlightBlock(const QString& text) {
  // Code page 1251 has one byte per character: columns of the line are the block's.
  for (const TWordSpan& span : KeywordSpans(FromQt(text)))
    setFormat(span.Start, span.Length, keyword_);
}

// ---- The editor ---------------------------------------------------------------------------------

TTxtEditor::TTxtEditor(QWidget* parent, IFileChooser* files) : QDialog(parent), files_(files) {
  setWindowTitle("The editor of the text");
  setWindowIcon(WorkbenchIcon("txtico"));
  resize(640, 420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* menus = new QMenuBar(this);
  auto* tools = ToolBar1 = new QToolBar(this);
  EditText = new QPlainTextEdit(this);
  QFont font("Courier");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(13);
  EditText->setFont(font);
  EditText->setLineWrapMode(QPlainTextEdit::NoWrap);
  EditText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  EditText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  EditText->setTabChangesFocus(false);
  // The filter sees each key before the text widget does, which lets eventFilter replace the
  // handling of Insert, Enter and Backspace and notice typed changes.
  EditText->installEventFilter(this);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  StatPos = new QLabel("1:1", status);
  StatPos->setMinimumWidth(70);
  StatMode = new QLabel("Insert", status);
  StatMode->setMinimumWidth(55);
  StatError = new QLabel(status);
  StatError->setMinimumWidth(50);
  StatError->setAlignment(Qt::AlignCenter);
  StatError->setStyleSheet("color: red");
  status->addWidget(StatPos);
  status->addWidget(StatMode);
  status->addWidget(StatError, 1);
  column->addWidget(menus);
  column->addWidget(tools);
  column->addWidget(EditText, 1);
  column->addWidget(status);

  auto add = [this](const char* text, auto slot) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QAction* imp = add("Import from file", [this] { Import(); });
  QAction* exp = add("Export to file", [this] { Export(); });
  QAction* find = add("Find", [this] { ShowFind(); });
  QAction* next = add("Find next", [this] { FindNextCommand(); });
  QAction* repl = add("Replace", [this] { ShowReplace(); });
  BtnUndo = add("Undo", [this] { Undo(); });
  // Nothing to undo yet; Changed() enables the action and Undo() disables it again.
  BtnUndo->setEnabled(false);
  BtnOK = add("Exit with save", [this] { Ok(); });
  BtnCancel = add("Exit without save", [this] { CancelEdit(); });
  for (QAction* a : {imp, exp, find, next, repl, BtnUndo, BtnOK, BtnCancel}) tools->addAction(a);
  // The editor opens wide enough for every button of its tool bar.
  resize(std::max(width(), tools->sizeHint().width() + 2 * tools->contentsMargins().left()),
         height());

  QMenu* file = menus->addMenu("File");
  file->addAction("Clear", this, [this] { Clear(); });
  file->addAction("Import from file...", this, [this] { Import(); });
  file->addAction("Export to file...", this, [this] { Export(); });
  file->addAction("Exit with save", this, [this] { Ok(); });
  file->addAction("Exit without save", this, [this] { CancelEdit(); });
  QMenu* search = menus->addMenu("Search");
  search->addAction("Find...", this, [this] { ShowFind(); });
  search->addAction("Find next", QKeySequence(Qt::Key_F3), this, [this] { FindNextCommand(); });
  search->addAction("Replace...", this, [this] { ShowReplace(); });
  search->addAction("Goto line number...", this, [this] { ShowGoto(); });
  QMenu* edit = menus->addMenu("Edit");
  QAction* mUndo = edit->addAction("Undo", QKeySequence("Ctrl+Z"), this, [this] { Undo(); });
  QAction* mCut = edit->addAction("Cut", QKeySequence("Ctrl+X"), this, [this] { Cut(); });
  QAction* mCopy = edit->addAction("Copy", QKeySequence("Ctrl+C"), this, [this] { Copy(); });
  QAction* mPaste = edit->addAction("Paste", QKeySequence("Ctrl+V"), this, [this] { Paste(); });
  edit->addAction("Delete", QKeySequence("Ctrl+D"), this, [this] { Delete(); });
  edit->addAction("Select all", this, [this] { SelectAll(); });
  // The menu's actions are separate from the tool bar's, so their state is brought up to date as
  // the menu opens: Undo copies BtnUndo, Cut and Copy need a selection, Paste needs text on the
  // clipboard.
  connect(edit, &QMenu::aboutToShow, this, [this, mUndo, mCut, mCopy, mPaste] {
    mUndo->setEnabled(BtnUndo->isEnabled());
    const bool selected = EditText->textCursor().hasSelection();
    mCut->setEnabled(selected);
    mCopy->setEnabled(selected);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    mPaste->setEnabled(data != nullptr && data->hasText());
  });
  // Help has no pages to show here: the command stays disabled.
  mHelp = menus->addAction("Help");
  mHelp->setEnabled(false);

  DlgFind = new TFindDialog(this);
  DlgFind->OnFind = [this] { RunFind(); };
  DlgReplace = new TReplaceDialog(this);
  DlgReplace->OnFind = [this] {
    // RunFind reads only the find dialog, so the text and options are copied there first. A
    // following Find next then repeats this search.
    DlgFind->FindText->setText(DlgReplace->FindText->text());
    DlgFind->SetOptions(DlgReplace->Options());
    DlgReplace->hide();
    RunFind();
  };
  DlgReplace->OnReplace = [this](bool all) { RunReplace(all); };

  connect(EditText, &QPlainTextEdit::cursorPositionChanged, this, [this] { ShowLineColumn(); });
}

// EditText is a child widget and is destroyed after this destructor has run; without the removal
// its events could still be sent to an editor already partly gone.
TTxtEditor::~TTxtEditor() { EditText->removeEventFilter(this); }

void TTxtEditor::Load(model::TTextEditRequest& request) {
  if (!request.Caption.empty()) setWindowTitle(ToQt(request.Caption));
  // Only the pointer is taken: the caller's list must live as long as the editor uses it. When it
  // is null the text starts empty and StoreLines falls back to ownLines_.
  Lines = request.EditLines;
  ApplyFunc = request.ApplyFunc;
  ApplyUnchanged = request.ApplyUnchanged;
  STabMode = request.SmartTabs;
  if (request.KeywordHighlight) {
    QTextCharFormat keyword;
    keyword.setForeground(QColor(0, 0, 160));
    keyword.setFontWeight(QFont::Bold);
    keyword.setFontUnderline(request.KeywordUnderline);
    highlighter_ = new TKeywordHighlighter(EditText->document(), keyword);
  }
  EditText->setPlainText(Lines != nullptr ? ToQt(JoinLf(*Lines)) : QString());
  EditText->moveCursor(QTextCursor::Start);
  // From here on the loaded text counts as unchanged. Ok and closeEvent test both the document's
  // own flag and TextChanged, so both are reset.
  EditText->document()->setModified(false);
  EditText->document()->clearUndoRedoStacks();
  TextChanged = false;
  ShowLineColumn();
}

// There is at least one line: an empty text gives one empty line, and "a" followed by a line end
// gives "a" and an empty line.
TTextLines TTxtEditor::CurrentLines() const {
  TTextLines lines;
  const QString text = EditText->toPlainText();
  for (const QString& line : text.split('\n')) lines.push_back(FromQt(line));
  return lines;
}

// Lines count from 0; a number outside the text leaves selection and focus as they are.
void TTxtEditor::SelectLine(int line) {
  const QTextBlock block = EditText->document()->findBlockByNumber(line);
  if (!block.isValid()) return;
  QTextCursor c(EditText->document());
  c.setPosition(block.position());
  // A block's length includes its line end, hence the - 1: "abc" at position 10 has length 4 and
  // is selected from 10 to 13.
  c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  EditText->setTextCursor(c);
  EditText->setFocus();
}

void TTxtEditor::StoreLines() {
  if (Lines == nullptr) Lines = &ownLines_;
  *Lines = CurrentLines();
}

void TTxtEditor::Finish(int result) {
  TextChanged = false;
  // closeEvent accepts at once while this is set, so a close event raised during done() neither
  // asks about saving nor enters Finish a second time.
  finishing_ = true;
  DlgFind->hide();
  DlgReplace->hide();
  done(result);
  finishing_ = false;
}

// Returns true when the editor has closed and false when the apply callback refused the text and
// the editor stays open.
bool TTxtEditor::Ok() {
  // Unchanged text ends as Rejected, so the caller sees a cancel and the callback is not run,
  // unless ApplyUnchanged asks for it.
  if (!EditText->document()->isModified() && !TextChanged && !ApplyUnchanged) {
    Finish(QDialog::Rejected);
    return true;
  }
  StoreLines();
  if (ApplyFunc) {
    // A copy of the text on screen: the error position is mapped to a line of this copy, even if
    // the callback alters the list it is given.
    const TTextLines shown = *Lines;
    const int answer = ApplyFunc(*Lines, ErrorText);
    // Zero or more is the position of an error, so 0 means one at the very start; a negative
    // answer means the text was taken.
    if (answer >= 0) {
      SelectLine(LineOfErrorPosition(shown, answer));
      StatError->setText(ToQt(ErrorText));
      StatError->setToolTip(ToQt(ErrorText));
      return false;
    }
  }
  Finish(QDialog::Accepted);
  return true;
}

void TTxtEditor::CancelEdit() { Finish(QDialog::Rejected); }

// QDialog calls this for Escape. Passing it on to close() makes Escape ask about changed text just
// as the window's close button does.
void TTxtEditor::reject() { close(); }

void TTxtEditor::closeEvent(QCloseEvent* event) {
  if (finishing_ || !isVisible()) {
    event->accept();
    return;
  }
  // Ignored first, because the window is closed by Finish through done(), and when Ok is refused
  // by the callback it has to stay open.
  event->ignore();
  if (!TextChanged && !EditText->document()->isModified()) {
    Finish(QDialog::Rejected);
    return;
  }
  const platform::TMsgAnswer answer =
      Box("Save changed text?", FromQt(windowTitle()), platform::TMsgButtons::YesNo,
          platform::TMsgIcon::Question);
  // Anything other than a plain Yes discards the changes.
  if (answer != platform::TMsgAnswer::Yes) {
    Finish(QDialog::Rejected);
    return;
  }
  // The same road as OK: the apply callback decides.
  Ok();
}

// TextChanged stays set until Finish or Load resets it; undoing the edit does not clear it, so the
// text still counts as changed.
void TTxtEditor::Changed() {
  TextChanged = true;
  BtnUndo->setEnabled(true);
}

void TTxtEditor::ShowLineColumn() {
  const QTextCursor c = EditText->textCursor();
  StatPos->setText(ToQt(LineColumnText({c.blockNumber() + 1, c.positionInBlock() + 1})));
}

bool TTxtEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != EditText || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked out so that Insert on the numeric keypad also switches the mode.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
    InsertMode = !InsertMode;
    EditText->setOverwriteMode(!InsertMode);
    StatMode->setText(InsertMode ? "Insert" : "Overwrite");
    // Returning true keeps the key from the widget, which would otherwise handle it a second time.
    return true;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    QTextCursor c = EditText->textCursor();
    const std::string line = FromQt(c.block().text());
    // With smart tabs the new line starts under the text of the current one: if LeadingBlanks
    // gives 4, a line end and 4 blanks are inserted; otherwise only the line end.
    const int blanks = STabMode ? LeadingBlanks(line) : 0;
    c.insertText("\n" + QString(blanks, ' '));
    EditText->setTextCursor(c);
    Changed();
    return true;
  }
  if (key->key() == Qt::Key_Backspace && STabMode && !EditText->textCursor().hasSelection()) {
    QTextCursor c = EditText->textCursor();
    // Without a value, the key falls through to the normal Backspace. With one, the whole line is
    // replaced by that many blanks, so BackspaceIndent may answer only for a line with nothing
    // else to keep.
    if (const auto indent = BackspaceIndent(CurrentLines(), c.blockNumber())) {
      c.movePosition(QTextCursor::StartOfBlock);
      c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      c.insertText(QString(*indent, ' '));
      EditText->setTextCursor(c);
      Changed();
      return true;
    }
  }
  // A character typed, Backspace or Delete changes the text; Escape and other control keys do not.
  const bool typed = !key->text().isEmpty() && key->text().at(0) >= QChar(' ');
  // Ctrl and Alt combinations are left out, so Ctrl+C does not count as typing. The mark is set
  // before the widget acts, so Backspace at the very start of the text sets it as well although
  // nothing is deleted.
  if ((typed && !(mods & (Qt::ControlModifier | Qt::AltModifier))) ||
      key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
    Changed();
  return QDialog::eventFilter(watched, event);
}

void TTxtEditor::Error(const std::string& text, const std::string& caption) {
  Box(text, caption, platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
}

void TTxtEditor::SetText(const TTextLines& lines, int line) {
  QTextCursor c(EditText->document());
  // Replacing through a cursor, not with setPlainText, keeps the undo history, so an import can be
  // undone.
  c.select(QTextCursor::Document);
  c.insertText(ToQt(JoinLf(lines)));
  const QTextBlock block = EditText->document()->findBlockByNumber(line);
  // If the line does not exist, the caret stays at the end of the inserted text.
  if (block.isValid()) c.setPosition(block.position());
  EditText->setTextCursor(c);
  Changed();
}

// ---- Files --------------------------------------------------------------------------------------

void TTxtEditor::Import() {
  if (files_ == nullptr) return;
  TFileRequest request;
  request.Title = "To import from a file";
  request.Filter = kFileFilter;
  // Import and Export share LastDir; until one of them has succeeded, the program's own folder is
  // offered.
  request.InitialDir =
      LastDir.empty() ? FromQt(QCoreApplication::applicationDirPath()) : LastDir;
  const std::optional<std::string> file = files_->ChooseFile(request);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  // An empty file is no error: copying no characters sets the fail flag of content, not of in.
  if (!in || in.bad()) {
    Error("Cannot open file " + *file, "Error");
    return;
  }
  const QTextCursor c = EditText->textCursor();
  const TImportResult r = ImportAt(CurrentLines(), c.blockNumber(), c.positionInBlock(),
                                   SplitLines(content.str()));
  // An empty document still appears as one empty line in CurrentLines(), so the merged result is
  // passed over and the file's lines become the whole text.
  const bool empty = EditText->document()->isEmpty();
  SetText(empty ? SplitLines(content.str()) : r.Lines, r.FirstLine);
  LastDir = std::filesystem::path(*file).parent_path().string();
}

void TTxtEditor::Export() {
  if (files_ == nullptr) return;
  TFileRequest request;
  request.Title = "To export in a file";
  request.Filter = kFileFilter;
  request.Save = true;
  request.InitialDir =
      LastDir.empty() ? FromQt(QCoreApplication::applicationDirPath()) : LastDir;
  const std::optional<std::string> file = files_->ChooseFile(request);
  if (!file) return;
  // Written beside the file and renamed over it: a failed write leaves the old file whole.
  const std::string temp = *file + ".tmp";
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // The last line gets its CR LF too, so an empty text is written as 2 bytes.
    for (const std::string& line : CurrentLines()) out << line << "\r\n";
    // Flushed before the stream is tested, because a full disk may show only when buffered text is
    // written out.
    out.flush();
    ok = static_cast<bool>(out);
  }
  if (ok) ok = std::rename(temp.c_str(), file->c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    Error("Cannot write file " + *file, "Error");
    return;
  }
  LastDir = std::filesystem::path(*file).parent_path().string();
}

// ---- Find and replace ---------------------------------------------------------------------------

void TTxtEditor::ShowFind() {
  DlgFind->show();
  DlgFind->raise();
  DlgFind->FindText->setFocus();
}

void TTxtEditor::ShowReplace() {
  DlgReplace->show();
  DlgReplace->raise();
  DlgReplace->FindText->setFocus();
}

// Repeats the search with whatever text and options the find dialog holds, whether it is visible
// or not.
void TTxtEditor::FindNextCommand() { RunFind(); }

void TTxtEditor::RunFind() {
  const TTextLines lines = CurrentLines();
  const QTextCursor c = EditText->textCursor();
  // Line ends count one position in the widget and two in the joined text: with the lines "ab" and
  // "cd", the "c" is at 3 in the widget and at 4 in the text.
  const int start = TextPosOfWidgetPos(lines, c.selectionStart());
  const int end = TextPosOfWidgetPos(lines, c.selectionEnd());
  const std::string what = FromQt(DlgFind->FindText->text());
  // The selection's start and length go along because a match is left selected below, which lets
  // the next search tell it from a new one.
  const std::optional<int> at = FindText(JoinCrLf(lines), what, start, end - start,
                                         DlgFind->Options());
  DlgFind->hide();
  if (!at) {
    NotFound(DlgFind->FindText->text());
    return;
  }
  const int from = WidgetPosOfTextPos(lines, *at);
  // A match is as long as the search text even when case is ignored, since code page 1251 has one
  // byte per character.
  const int to = WidgetPosOfTextPos(lines, *at + static_cast<int>(what.substr(0, kMaxSearchText).size()));
  QTextCursor s(EditText->document());
  s.setPosition(from);
  s.setPosition(to, QTextCursor::KeepAnchor);
  EditText->setTextCursor(s);
  EditText->setFocus();
}

void TTxtEditor::RunReplace(bool all) {
  // The positions converted below refer to this snapshot, which is not refreshed while
  // replacements are made; places must therefore be in ascending order for the backward loop to
  // hold.
  const TTextLines lines = CurrentLines();
  const QTextCursor c = EditText->textCursor();
  const int start = TextPosOfWidgetPos(lines, c.selectionStart());
  const int end = TextPosOfWidgetPos(lines, c.selectionEnd());
  const std::string what = FromQt(DlgReplace->FindText->text()).substr(0, kMaxSearchText);
  const QString with = DlgReplace->ReplaceText->text();
  const std::string text = JoinCrLf(lines);
  std::vector<int> places;
  // Replace All collects every place FindAllForReplace gives; a single Replace takes at most one,
  // found from the current selection.
  if (all) {
    places = FindAllForReplace(text, what, start, end - start, DlgReplace->Options());
  } else if (const auto at = FindText(text, what, start, end - start, DlgReplace->Options())) {
    places.push_back(*at);
  }
  DlgReplace->hide();
  if (places.empty()) {
    NotFound(DlgReplace->FindText->text());
    return;
  }
  // From the last to the first: the earlier places stay where they were.
  QTextCursor r(EditText->document());
  // One edit block makes the replacements a single undo step; Undo() disables itself after one
  // step, so separate steps could not all be taken back from it.
  r.beginEditBlock();
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    r.setPosition(WidgetPosOfTextPos(lines, *it));
    r.setPosition(WidgetPosOfTextPos(lines, *it + static_cast<int>(what.size())),
                  QTextCursor::KeepAnchor);
    r.insertText(with);
  }
  r.endEditBlock();
  // The caret after the last replacement, which the ones before it moved.
  QTextCursor caret(EditText->document());
  // Each earlier replacement moves the last one by the difference in length. Replacing "ab" by
  // "xyz" at 3 places gives (3 - 2) * 2 = 2; with the last place at widget position 10 the caret
  // lands at 10 + 2 + 3 = 15.
  const int shift = (with.size() - static_cast<int>(what.size())) *
                    static_cast<int>(places.size() - 1);
  caret.setPosition(WidgetPosOfTextPos(lines, places.back()) + shift + with.size());
  EditText->setTextCursor(caret);
  Changed();
}

// ---- Edit commands ------------------------------------------------------------------------------

void TTxtEditor::Undo() {
  EditText->undo();
  // One step at a time: the action, and the menu entry that copies its state, stay off until the
  // next Changed().
  BtnUndo->setEnabled(false);
  ShowLineColumn();
}

// Tells whether a command has something to work on; if not, it warns in a box titled with that
// command's caption.
bool TTxtEditor::HasSelection(const char* caption) {
  if (EditText->textCursor().hasSelection()) return true;
  Box("Text not select", caption, platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
  return false;
}

void TTxtEditor::Cut() {
  if (!HasSelection("Cut text")) return;
  EditText->cut();
  Changed();
}

void TTxtEditor::Copy() {
  if (HasSelection("Copy text")) EditText->copy();
}

void TTxtEditor::Paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Checked before pasting so that a clipboard without text, such as one holding a picture, gives
  // a message and does not mark the text as changed.
  if (data == nullptr || !data->hasText()) {
    Box("Buffer is empty", "Paste text", platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
    return;
  }
  EditText->paste();
  Changed();
  ShowLineColumn();
}

void TTxtEditor::Delete() {
  QTextCursor c = EditText->textCursor();
  if (!c.hasSelection()) {
    // Without a selection the next character goes, and at a line end that joins the next line to
    // this one. At the end of the text nothing happens and no change is marked.
    if (c.atEnd()) return;
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  }
  const int start = c.selectionStart();
  c.removeSelectedText();
  c.setPosition(start);
  EditText->setTextCursor(c);
  Changed();
}

void TTxtEditor::SelectAll() { EditText->selectAll(); }

void TTxtEditor::Clear() {
  // Emptied through a cursor because QPlainTextEdit::clear() would also drop the undo history.
  QTextCursor c(EditText->document());
  c.select(QTextCursor::Document);
  c.removeSelectedText();
  EditText->setTextCursor(c);
  Changed();
}

void TTxtEditor::ShowGoto() {
  TDlgLineNumb dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  GotoLine(FromQt(dialog.sNumb->text()));
}

void TTxtEditor::GotoLine(const std::string& input) {
  // The shell:: prefix is needed: inside the class the plain name finds this method and not the
  // free function.
  const TGotoResult r = shell::GotoLine(CurrentLines(), input);
  if (!r.Line) {
    Error(r.Message, r.Caption);
    return;
  }
  QTextCursor c(EditText->document());
  // The line in the result has to count from 0 and exist in the document, since the block is used
  // here without a test.
  c.setPosition(EditText->document()->findBlockByNumber(*r.Line).position());
  EditText->setTextCursor(c);
  EditText->setFocus();
}

// ---- The service --------------------------------------------------------------------------------

int TQtTextEditor::ShowModal(model::TTextEditRequest& request) {
  // The editor lives on the stack for this call only, so the request and its lines need to stay
  // valid no longer than that.
  TTxtEditor editor(Owner != nullptr ? Owner : QApplication::activeWindow(), files_);
  editor.Load(request);
  // Accepted comes only from Ok, after the lines are stored and the callback, if there is one, has
  // agreed; the other ways out report a cancel.
  return editor.exec() == QDialog::Accepted ? model::kEditAccepted : model::kEditCancelled;
}

}  // namespace shell
