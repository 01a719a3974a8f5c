// The workbench's one modal text editor, its find, replace and go-to-line dialogs, and the model
// layer's text editor service over it: every "edit as text" opens this editor. The rules live in
// shell/core/text_edit.h; here are the widgets. Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/services/ide_services.h"
#include "shell/core/shell_seams.h"
#include "shell/core/text_edit.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolBar;

namespace shell {

// ---- Find and replace dialogs -------------------------------------------------------------------

class TFindDialog : public QDialog {
 public:
  explicit TFindDialog(QWidget* parent);
  TFindOptions Options() const;
  void SetOptions(const TFindOptions& options);

  QLineEdit* FindText;
  QCheckBox* MatchCase;
  QCheckBox* WholeWord;
  QRadioButton* Up;
  QRadioButton* Down;
  QPushButton* FindNext;
  std::function<void()> OnFind;  // "Find next" pressed
};

class TReplaceDialog : public QDialog {
 public:
  explicit TReplaceDialog(QWidget* parent);
  TFindOptions Options() const;  // always downwards

  QLineEdit* FindText;
  QLineEdit* ReplaceText;
  QCheckBox* MatchCase;
  QCheckBox* WholeWord;
  QPushButton* FindNext;
  QPushButton* Replace;
  QPushButton* ReplaceAll;
  std::function<void()> OnFind;              // "Find next" pressed
  std::function<void(bool all)> OnReplace;  // "Replace" (false) or "Replace all" (true)
};

// "Goto line number".
class TDlgLineNumb : public QDialog {
 public:
  explicit TDlgLineNumb(QWidget* parent);
  QLineEdit* sNumb;
};

// Keywords of the current keyword table drawn with the keyword format, line by line.
class TKeywordHighlighter : public QSyntaxHighlighter {
 public:
  TKeywordHighlighter(QTextDocument* document, const QTextCharFormat& keyword);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat keyword_;
};

// ---- The editor ---------------------------------------------------------------------------------

class TTxtEditor : public QDialog {
 public:
  // `files` chooses the files of import and export (none: both do nothing).
  TTxtEditor(QWidget* parent, IFileChooser* files);
  ~TTxtEditor() override;

  // Takes the caller's settings and lines: call once before showing.
  void Load(model::TTextEditRequest& request);

  // The commands (menu items and tool buttons call them).
  bool Ok();  // "Exit with save"; false: the apply callback refused, the editor stays open
  void CancelEdit();
  void Import();
  void Export();
  void ShowFind();
  void FindNextCommand();  // F3: the find dialog's text and options, the dialog not shown
  void ShowReplace();
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void Delete();
  void SelectAll();
  void Clear();
  void ShowGoto();
  // Goto line with `input` as typed into the goto dialog.
  void GotoLine(const std::string& input);

  // The find dialog's search; the replace dialog's replace or replace-all.
  void RunFind();
  void RunReplace(bool all);

  // The text as lines (code page 1251).
  TTextLines CurrentLines() const;
  // Selects line `line` (0-based) whole.
  void SelectLine(int line);

  QPlainTextEdit* EditText;
  QToolBar* ToolBar1;
  QLabel* StatPos;    // "line:column"
  QLabel* StatMode;   // "Insert" / "Overwrite"
  QLabel* StatError;  // the apply callback's message, red
  TFindDialog* DlgFind;
  TReplaceDialog* DlgReplace;
  QAction* BtnUndo;
  QAction* BtnOK;
  QAction* BtnCancel;
  QAction* mHelp;

  std::vector<std::string>* Lines = nullptr;  // the caller's lines; refilled on OK
  model::TTextApplyFunc ApplyFunc;
  std::string ErrorText;
  bool ApplyUnchanged = false;
  bool STabMode = false;
  bool TextChanged = false;  // set by typing, paste, delete, import and clear
  bool InsertMode = true;
  std::string LastDir;  // folder of the last import or export

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: the close road

 private:
  void Changed();
  // Something is selected; else the warning "Text not select" captioned `caption`.
  bool HasSelection(const char* caption);
  void ShowLineColumn();
  // Refills Lines from the text (creating a list of our own when the caller gave none).
  void StoreLines();
  void Finish(int result);
  void Error(const std::string& text, const std::string& caption);
  // Replaces the whole text by `lines` as one undoable edit and puts the caret at line `line`.
  void SetText(const TTextLines& lines, int line);

  IFileChooser* files_;
  TKeywordHighlighter* highlighter_ = nullptr;
  std::vector<std::string> ownLines_;
  bool finishing_ = false;
};

// The text editor service of the model layer: each ShowModal runs a TTxtEditor.
class TQtTextEditor final : public model::ITextEditorService {
 public:
  explicit TQtTextEditor(IFileChooser* files) : files_(files) {}
  int ShowModal(model::TTextEditRequest& request) override;
  QWidget* Owner = nullptr;

 private:
  IFileChooser* files_;
};

}  // namespace shell
