// The text editor's windows under the offscreen platform, every prompt answered by a script: OK
// with and without changes, the apply callback's refusal selecting its line, the close question,
// indentation help typed at the keyboard, go to line, import and export, the edit commands, find
// and replace through their dialogs, keyword colouring, and a continuous behaviour edited as text
// through the model layer.
#include "shell/ui/text_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>

#include "model/classes/ide_temp.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
#include "tests/model/fun_fixture.h"
#include "tests/shell/shell_test_files.h"

namespace {

using Lines = std::vector<std::string>;

// Message boxes and file dialogs answered by a script the test writes.
class TScripted {
 public:
  void Answer(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir_.Write("script", text);
    scope_.reset();
    script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
    messages_ = std::make_unique<shell::TQtMessages>(script_.get());
    files_ = std::make_unique<shell::TQtFileChooser>(script_.get());
    model::TShellServices services;
    services.Messages = messages_.get();
    scope_ = std::make_unique<model::TShellServicesScope>(services);
  }
  void ExpectAllAnswered() {
    ASSERT_TRUE(script_);
    EXPECT_TRUE(script_->Unexpected().empty()) << script_->Unexpected().front();
  }
  const std::vector<std::string>& Shown() const { return script_->Shown(); }

  qxtest::TFilesDir dir_;
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<shell::TQtMessages> messages_;
  std::unique_ptr<shell::TQtFileChooser> files_;
  std::unique_ptr<model::TShellServicesScope> scope_;
};

class TextEditorTest : public ::testing::Test, public TScripted {
 protected:
  void SetUp() override { Answer({}); }
  void TearDown() override { ExpectAllAnswered(); }

  // An editor shown on `lines`.
  std::unique_ptr<shell::TTxtEditor> Open(Lines& lines, model::TTextApplyFunc apply = {},
                                          bool keywords = false) {
    model::TTextEditRequest request;
    request.Caption = "Test text";
    request.EditLines = &lines;
    request.ApplyFunc = std::move(apply);
    request.KeywordHighlight = keywords;
    auto e = std::make_unique<shell::TTxtEditor>(nullptr, files_.get());
    e->Load(request);
    e->show();
    QApplication::processEvents();
    return e;
  }
  static void Key(shell::TTxtEditor& e, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(e.EditText, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(e.EditText, &release);
  }
  static void Caret(shell::TTxtEditor& e, int line, int column) {
    QTextCursor c(e.EditText->document()->findBlockByNumber(line));
    c.setPosition(c.position() + column);
    e.EditText->setTextCursor(c);
  }
  static std::string Selected(shell::TTxtEditor& e) {
    return shell::FromQt(e.EditText->textCursor().selectedText());
  }
};

// ---- OK, cancel and the apply callback ----------------------------------------------------------

TEST_F(TextEditorTest, OkOnAnUnchangedTextCancelsUnlessApplyUnchangedIsSet) {
  Lines lines{"a"};
  int calls = 0;
  auto apply = [&calls](Lines&, std::string&) {
    ++calls;
    return model::kApplyAccepted;
  };
  auto e = Open(lines, apply);
  EXPECT_TRUE(e->Ok());
  EXPECT_EQ(e->result(), QDialog::Rejected);
  EXPECT_EQ(calls, 0);

  model::TTextEditRequest request;
  request.EditLines = &lines;
  request.ApplyFunc = apply;
  request.ApplyUnchanged = true;
  shell::TTxtEditor again(nullptr, files_.get());
  again.Load(request);
  again.show();
  EXPECT_TRUE(again.Ok());
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(again.windowTitle(), "The editor of the text");  // no caption given
}

TEST_F(TextEditorTest, ARefusedTextKeepsTheEditorOpenWithTheLineSelected) {
  Lines lines{"first", "second", "third line", "fourth"};
  int answer = 0;
  auto e = Open(lines, [&answer](Lines&, std::string& message) {
    message = "Something is wrong";
    return answer;
  });
  Key(*e, Qt::Key_X, "x");  // a change
  // 0: the first line.
  EXPECT_FALSE(e->Ok());
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(Selected(*e), "xfirst");
  // The position of a character in line 3 (CR LF counting: "third line" starts at 16).
  answer = 18;
  EXPECT_FALSE(e->Ok());
  EXPECT_EQ(Selected(*e), "third line");
  EXPECT_EQ(e->StatError->text().toStdString(), "Something is wrong");
  // Accepted: the caller's lines hold the edited text.
  answer = model::kApplyAccepted;
  EXPECT_TRUE(e->Ok());
  EXPECT_EQ(e->result(), QDialog::Accepted);
  EXPECT_EQ(lines, (Lines{"xfirst", "second", "third line", "fourth"}));
}

TEST_F(TextEditorTest, ClosingAfterAPasteAsksAndYesRunsTheCallback) {
  Answer({"box Yes Test text", "box Yes Test text", "box No Test text"});
  Lines lines{"abc"};
  int calls = 0;
  bool accept = false;
  auto e = Open(lines, [&](Lines&, std::string& message) {
    ++calls;
    message = "Refused";
    return accept ? model::kApplyAccepted : 1;
  });
  QApplication::clipboard()->setText("pasted ");
  e->Paste();  // no key typed: the question still comes
  // Yes, refused: the editor stays open.
  e->close();
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(e->StatError->text().toStdString(), "Refused");
  // Yes, accepted.
  accept = true;
  e->close();
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(e->result(), QDialog::Accepted);
  EXPECT_EQ(lines, Lines{"pasted abc"});
  // No: cancelled, the caller's lines as they were.
  Lines other{"q"};
  auto f = Open(other);
  Key(*f, Qt::Key_Z, "z");
  f->close();
  EXPECT_EQ(f->result(), QDialog::Rejected);
  EXPECT_EQ(other, Lines{"q"});
  EXPECT_EQ(Shown(), (std::vector<std::string>(3, "Test text: Save changed text?")));
}

TEST_F(TextEditorTest, ClosingAnUnchangedEditorAsksNothing) {
  Lines lines{"abc"};
  auto e = Open(lines);
  e->close();
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(e->result(), QDialog::Rejected);
  // Escape typed into the text closes the same way: it changes nothing.
  auto f = Open(lines);
  Key(*f, Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(f->result(), QDialog::Rejected);
}

// ---- Typing -------------------------------------------------------------------------------------

TEST_F(TextEditorTest, EnterAndBackspaceFollowTheIndentation) {
  Lines lines{"    begin", "  x", "        "};
  auto e = Open(lines);
  ASSERT_TRUE(e->STabMode);  // callers editing language text ask for it
  Caret(*e, 0, 9);
  Key(*e, Qt::Key_Return);
  EXPECT_EQ(e->StatPos->text().toStdString(), "2:5");
  EXPECT_EQ(shell::FromQt(e->EditText->textCursor().block().text()), "    ");
  // Eight blanks under a line indented by two: two remain.
  Caret(*e, 3, 8);
  Key(*e, Qt::Key_Backspace);
  EXPECT_EQ(shell::FromQt(e->EditText->textCursor().block().text()), "  ");
  EXPECT_EQ(e->StatPos->text().toStdString(), "4:3");
  // Without indentation help Enter starts at column 1.
  e->STabMode = false;
  Caret(*e, 0, 9);
  Key(*e, Qt::Key_Return);
  EXPECT_EQ(e->StatPos->text().toStdString(), "2:1");
  // Insert toggles the typing mode.
  Key(*e, Qt::Key_Insert);
  EXPECT_EQ(e->StatMode->text().toStdString(), "Overwrite");
  EXPECT_TRUE(e->EditText->overwriteMode());
  // Undo takes one step back and is then disabled until the next key.
  EXPECT_TRUE(e->BtnUndo->isEnabled());
  e->Undo();
  EXPECT_FALSE(e->BtnUndo->isEnabled());
}

// ---- Go to line, import and export --------------------------------------------------------------

TEST_F(TextEditorTest, GotoLineMovesTheCaretOrSaysWhy) {
  Answer({"box Ok Error", "box Ok Error"});
  Lines lines{"a", "b", "c"};
  auto e = Open(lines);
  e->GotoLine("3");
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 2);
  EXPECT_EQ(e->EditText->textCursor().positionInBlock(), 0);
  e->GotoLine("4");
  e->GotoLine("abc");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Error: Line number must be between 1 and 3",
                                               "Error: 'abc' is not a valid integer value"}));
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 2);
}

TEST_F(TextEditorTest, ImportSplitsTheLineAtTheCaretAndExportWritesCrLf) {
  dir_.Write("in.txt", "one\r\ntwo\r\n");
  Answer({"file " + dir_.File("in.txt"), "file " + dir_.File("missing.txt"), "box Ok Error",
          "file " + dir_.File("out.txt")});
  Lines lines{"headtail", "last"};
  auto e = Open(lines);
  Caret(*e, 0, 4);
  e->Import();
  EXPECT_EQ(e->CurrentLines(), (Lines{"head", "one", "two", "tail", "last"}));
  EXPECT_EQ(e->LastDir, dir_.Path());
  // An unreadable file: a message, the text unchanged.
  e->Import();
  EXPECT_EQ(e->CurrentLines(), (Lines{"head", "one", "two", "tail", "last"}));
  EXPECT_EQ(Shown().back(), "Error: Cannot open file " + dir_.File("missing.txt"));
  e->Export();
  EXPECT_EQ(dir_.Read("out.txt"), "head\r\none\r\ntwo\r\ntail\r\nlast\r\n");
}

// ---- Edit commands ------------------------------------------------------------------------------

TEST_F(TextEditorTest, EditCommandsWithNothingToWorkOn) {
  Answer({"box Ok Cut text", "box Ok Copy text", "box Ok Paste text"});
  Lines lines{"abc"};
  auto e = Open(lines);
  e->Cut();
  e->Copy();
  QApplication::clipboard()->clear();
  e->Paste();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Cut text: Text not select",
                                               "Copy text: Text not select",
                                               "Paste text: Buffer is empty"}));
  // Delete: the character after the caret, then a selection.
  Caret(*e, 0, 1);
  e->Delete();
  EXPECT_EQ(e->CurrentLines(), Lines{"ac"});
  e->SelectAll();
  e->Delete();
  EXPECT_EQ(e->CurrentLines(), Lines{""});
}

// ---- Find and replace ---------------------------------------------------------------------------

TEST_F(TextEditorTest, FindThroughTheDialogAcrossLineEnds) {
  Answer({"box Ok Information"});
  // Cyrillic letters are compared without folding: only the lower-case word is found.
  Lines lines{"x := 1;", "\xC4\xE0 \xE4\xE0 end", "end"};
  auto e = Open(lines);
  e->ShowFind();
  e->DlgFind->FindText->setText(shell::ToQt("\xE4\xE0"));
  QApplication::processEvents();
  shell::SaveScreen(*e->DlgFind, "find_dialog");
  e->DlgFind->FindNext->click();
  EXPECT_FALSE(e->DlgFind->isVisible());
  EXPECT_EQ(Selected(*e), "\xE4\xE0");
  EXPECT_EQ(e->EditText->textCursor().selectionStart(), 11);
  // Whole word "end" downwards, then F3 to the next line, then nothing more.
  e->DlgFind->FindText->setText("END");
  e->DlgFind->WholeWord->setChecked(true);
  e->FindNextCommand();
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 1);
  EXPECT_EQ(Selected(*e), "end");
  e->FindNextCommand();
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 2);
  e->FindNextCommand();
  EXPECT_EQ(Shown(), std::vector<std::string>{"Information: Search string 'END' not found"});
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 2);  // the selection unchanged
  // Upwards from there.
  e->DlgFind->Up->setChecked(true);
  e->FindNextCommand();
  EXPECT_EQ(e->EditText->textCursor().blockNumber(), 1);
}

TEST_F(TextEditorTest, ReplaceOneAfterTheSelectionAndReplaceAll) {
  Answer({"box Ok Information"});
  Lines lines{"ab ab", "ab"};
  auto e = Open(lines);
  e->ShowReplace();
  e->DlgReplace->FindText->setText("ab");
  e->DlgReplace->ReplaceText->setText("xab");
  QApplication::processEvents();
  shell::SaveScreen(*e->DlgReplace, "replace_dialog");
  // Find next through the replace dialog: the find dialog takes the text.
  e->DlgReplace->FindNext->click();
  EXPECT_EQ(e->DlgFind->FindText->text(), "ab");
  EXPECT_EQ(e->EditText->textCursor().selectionStart(), 0);
  // Replace with that selection in place: the one after it is replaced.
  e->DlgReplace->Replace->click();
  EXPECT_EQ(e->CurrentLines(), (Lines{"ab xab", "ab"}));
  // Replace all from the caret after it: each original once, though R holds F.
  e->DlgReplace->ReplaceAll->click();
  EXPECT_EQ(e->CurrentLines(), (Lines{"ab xab", "xab"}));
  Caret(*e, 0, 0);
  e->DlgReplace->ReplaceAll->click();
  EXPECT_EQ(e->CurrentLines(), (Lines{"xab xxab", "xxab"}));
  // Nothing found: the message once.
  e->DlgReplace->FindText->setText("zz");
  e->DlgReplace->ReplaceAll->click();
  EXPECT_EQ(Shown(), std::vector<std::string>{"Information: Search string 'zz' not found"});
  // One undo step takes the whole replace-all back.
  e->EditText->undo();
  EXPECT_EQ(e->CurrentLines(), (Lines{"ab xab", "xab"}));
}

// ---- Keywords -----------------------------------------------------------------------------------

TEST_F(TextEditorTest, KeywordsAreColouredLineByLine) {
  Lines lines{"continuous behavior class Flow is", "-- a comment: begin end",
              "body", "  d( x )/dt = -k*x;", "  y = \"if\";", "end Flow;"};
  auto e = Open(lines, {}, true);
  e->resize(560, 260);
  auto keywordsOf = [&e](int line) {
    std::vector<std::string> words;
    const QTextBlock b = e->EditText->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
      if (r.format.fontWeight() == QFont::Bold) words.push_back(b.text().mid(r.start, r.length).toStdString());
    return words;
  };
  EXPECT_EQ(keywordsOf(0), (std::vector<std::string>{"continuous", "behavior", "class", "is"}));
  EXPECT_TRUE(keywordsOf(1).empty());  // a comment
  EXPECT_TRUE(keywordsOf(4).empty());  // a string
  EXPECT_EQ(keywordsOf(5), std::vector<std::string>{"end"});
  // Typing turns a word into a keyword.
  Caret(*e, 3, 0);
  for (const char* c : {"i", "f", " "}) Key(*e, 0, c);
  EXPECT_EQ(keywordsOf(3), std::vector<std::string>{"if"});
  Caret(*e, 0, 0);
  QApplication::processEvents();
  shell::SaveScreen(*e, "text_editor");
}

// At the size it opens with, every button of the tool bar is in sight: none went behind the
// overflow.
TEST_F(TextEditorTest, TheToolBarShowsEveryButtonAtTheOpeningSize) {
  Lines lines{"x"};
  auto e = Open(lines);
  QApplication::processEvents();
  for (QAction* a : e->ToolBar1->actions()) {
    QWidget* button = e->ToolBar1->widgetForAction(a);
    ASSERT_NE(button, nullptr) << a->text().toStdString();
    EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
    EXPECT_LE(button->geometry().right(), e->ToolBar1->contentsRect().right())
        << a->text().toStdString();
  }
  shell::SaveScreen(*e, "text_editor_tool_bar");
}

// ---- The main window's temporary buffer ---------------------------------------------------------

TEST_F(TextEditorTest, TheMainWindowEditsTheTemporaryBufferInThisEditor) {
  setenv("QX_CONFIG_HOME", dir_.Path().c_str(), 1);
  shell::TWorkbench bench;
  bench.Config = std::make_unique<shell::TIDEcfg>("/opt/qx/Bin/qx30", std::vector<std::string>{});
  shell::TQtTextEditor service(files_.get());
  model::TShellServices services;
  services.Editor = &service;
  model::TShellServicesScope scope(services);
  model::TempBuffer().Lines = {"x := 1;"};
  shell::TMainQX3W w(bench, script_.get());
  w.show();
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* e = dynamic_cast<shell::TTxtEditor*>(QApplication::activeModalWidget());
    ASSERT_NE(e, nullptr);
    ran = true;
    EXPECT_EQ(e->windowTitle().toStdString(), "Temporary buffer");
    EXPECT_EQ(e->CurrentLines(), Lines{"x := 1;"});
    Caret(*e, 0, 7);
    Key(*e, Qt::Key_Return);
    for (const char* c : {"y", ";"}) Key(*e, 0, c);
    EXPECT_TRUE(e->Ok());
  });
  w.Trigger(shell::TCommand::EditBuff);
  EXPECT_TRUE(ran);
  EXPECT_EQ(model::TempBuffer().Lines, (Lines{"x := 1;", "y;"}));
  EXPECT_TRUE(bench.Commands.CanPaste());
  model::TempBuffer().Clear();
  w.Closing = true;
}

// ---- The model layer's round trip ---------------------------------------------------------------

class TextEditorModelTest : public qxtest::FunctionTest, public TScripted {
 protected:
  void SetUp() override {
    qxtest::FunctionTest::SetUp();
    Answer({});
  }
  void TearDown() override {
    ExpectAllAnswered();
    scope_.reset();
    qxtest::FunctionTest::TearDown();
  }
};

TEST_F(TextEditorModelTest, AContinuousBehaviourEditedAsText) {
  shell::TQtTextEditor service(files_.get());
  model::TShellServices services;
  services.Editor = &service;
  model::TShellServicesScope scope(services);

  const Lines wrong = FlowWith({"  y = nope;"});  // the error stands in line 3
  const Lines right = FlowWith({"  y = 2*x;"});
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* e = dynamic_cast<shell::TTxtEditor*>(QApplication::activeModalWidget());
    ASSERT_NE(e, nullptr);
    ran = true;
    EXPECT_EQ(e->windowTitle().toStdString().find("Flow") != std::string::npos, true);
    e->EditText->setPlainText(shell::ToQt(shell::JoinLf(wrong)));
    EXPECT_FALSE(e->Ok());
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->EditText->textCursor().blockNumber(), 2);
    EXPECT_EQ(shell::FromQt(e->EditText->textCursor().selectedText()), "  y = nope;");
    EXPECT_FALSE(e->StatError->text().isEmpty());
    e->resize(560, 240);
    QApplication::processEvents();
    shell::SaveScreen(*e, "text_editor_error");
    e->EditText->setPlainText(shell::ToQt(shell::JoinLf(right)));
    EXPECT_TRUE(e->Ok());
  });
  Lines lines = Flow()->GetText();
  EXPECT_TRUE(Flow()->EditAsText(lines));
  EXPECT_TRUE(ran);
  EXPECT_EQ(FlowText(), right);
}

}  // namespace
