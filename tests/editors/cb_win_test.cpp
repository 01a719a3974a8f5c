// The continuous-behaviour window without widgets: the line editor's template protection and
// texts, and on a compiled project the lines, counts, applied and refused equations, the balance
// check, deletions, local elements, paste and the saved window state.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/store/qxbclass.h"
#include "editors/core/cb_win.h"
#include "editors/core/eq_line.h"
#include "editors/core/input_query.h"
#include "model/classes/ide_temp.h"
#include "tests/editors/cb_win_fixture.h"
#include "tests/shell/shell_test_model.h"

namespace {

using editors::TLineKey;
using Lines = std::vector<std::string>;

// ---- Line rules ---------------------------------------------------------------------------------

TEST(EquationLineRules, TemplatesStartWithTheirCaretAndFillState) {
  // Each tuple holds kind, text, caret and fill state. Carets are 0-based offsets: in "d(  )/dt =
  // " offset 3 lies between the two blanks, so typing x there gives "d( x )/dt = ". In "0 = "
  // offset 4 is the end of the text, where the right-hand side goes.
  const std::vector<std::tuple<char, std::string, int, int>> cases = {
      {'D', "d(  )/dt = ", 3, 3}, {'A', "0 = ", 4, 4}, {'F', " = ", 0, 5}};
  for (const auto& [kind, text, caret, fill] : cases) {
    const auto& t = editors::NewLineTemplate(kind);
    EXPECT_EQ(t.Text, text);
    EXPECT_EQ(t.Kind, kind);
    EXPECT_EQ(t.Caret, caret) << kind;
    EXPECT_EQ(t.FillState, fill) << kind;
  }
}

// The outcome depends on what the key would touch: Delete takes the character at the caret,
// Backspace the one before it, and Char inserts between the two. In "0 = " the "=" has offset 2,
// so Delete at 2 and Backspace at 3 both hit it and are refused, while Backspace at 4 takes the
// blank at offset 3 and is allowed.
TEST(EquationLineRules, FixedCharactersOfEachTemplateAreProtected) {
  struct Case {
    char kind;
    const char* text;
    int caret;
    TLineKey key;
    bool allowed;
  };
  // "d( x )/dt = 1": ")/dt =" starts at 1-based position 6.
  const std::vector<Case> cases = {
      {'A', "0 = ", 0, TLineKey::Char, false},       // before the "0"
      {'A', "0 = ", 2, TLineKey::Delete, false},     // the "="
      {'A', "0 = ", 3, TLineKey::Backspace, false},  // just after "="
      {'A', "0 = ", 4, TLineKey::Backspace, true},   // the trailing blank may go
      {'A', "0 = ", 3, TLineKey::Char, true},
      {'D', "d( x )/dt = 1", 1, TLineKey::Char, false},
      {'D', "d( x )/dt = 1", 2, TLineKey::Backspace, false},  // the "("
      {'D', "d( x )/dt = 1", 2, TLineKey::Char, true},
      {'D', "d( x )/dt = 1", 4, TLineKey::Delete, true},
      {'D', "d( x )/dt = 1", 5, TLineKey::Delete, false},     // just before ")"
      {'D', "d( x )/dt = 1", 5, TLineKey::Char, true},        // the name is typed there
      {'D', "d( x )/dt = 1", 6, TLineKey::Char, false},       // inside ")/dt ="
      {'D', "d( x )/dt = 1", 10, TLineKey::Char, false},      // just before "="
      {'D', "d( x )/dt = 1", 11, TLineKey::Backspace, false},  // just after "="
      {'D', "d( x )/dt = 1", 11, TLineKey::Char, true},
      {'D', "d( x )/dt = 1", 12, TLineKey::Backspace, true},
      {'F', " = ", 0, TLineKey::Delete, true},
      {'F', " = ", 1, TLineKey::Delete, false},     // the "="
      {'F', " = ", 2, TLineKey::Backspace, false},  // just after "="
      {'F', " = ", 0, TLineKey::Char, true},
      {'F', "y = x", 5, TLineKey::Backspace, true},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed kind,
  // text, caret and key tell which row of the table failed.
  for (const auto& c : cases)
    EXPECT_EQ(editors::KeyAllowed(c.kind, c.text, c.caret, c.key), c.allowed)
        << c.kind << " '" << c.text << "' caret " << c.caret << " key "
        << static_cast<int>(c.key);
}

TEST(EquationLineRules, PastedKindsCaretsAndRenamedText) {
  // Leading blanks and the spacing inside the line don't matter. A line is algebraic when its
  // whole left side is 0, so "00 = 1" and "y = 0" both count as formulas.
  EXPECT_EQ(editors::KindOfPastedLine("0=x-y"), 'A');
  EXPECT_EQ(editors::KindOfPastedLine("  d (x)/dt = 1"), 'D');
  EXPECT_EQ(editors::KindOfPastedLine("y = 0"), 'F');
  EXPECT_EQ(editors::KindOfPastedLine("00 = 1"), 'F');
  // The caret lands after the blank that follows "=". In "d( x )/dt = -x" the "=" has offset 10,
  // giving 12; in "y = 1" it has offset 2, giving 4.
  EXPECT_EQ(editors::CaretOfExistingLine("d( x )/dt = -x"), 12);
  EXPECT_EQ(editors::CaretOfExistingLine("y = 1"), 4);
  EXPECT_TRUE(editors::IsWholeBehaviourText("continuous behavior class Move is"));
  EXPECT_FALSE(editors::IsWholeBehaviourText("y = x"));
  Lines text{"continuous behavior class Move is", "body", "y = x;", "end Move;"};
  // The text is changed in place, and the name has to change in both the heading and the "end"
  // line; the body between them stays as it was.
  editors::RenameBehaviourText(text, "Flow");
  EXPECT_EQ(text, (Lines{"continuous behavior class Flow is", "body", "y = x;", "end Flow;"}));
}

// The first argument is the number of equations and the second the number of variables, although
// the message names the variables first. Equal counts give an empty result, so a caller must test
// it before dereferencing.
TEST(EquationLineRules, BalanceWarningsNameBothNumbers) {
  EXPECT_EQ(*editors::BalanceWarning(3, 2),
            "Number of the unrestriked variables (2) is less than number of the algebraic "
            "equations (3)");
  EXPECT_EQ(*editors::BalanceWarning(1, 12),
            "Number of the unrestriked variables (12) is more than number of the algebraic "
            "equations (1)");
  EXPECT_FALSE(editors::BalanceWarning(2, 2));
}

// ---- The window's logic on a project ------------------------------------------------------------

struct TController final : core::TqxbController {
  void Close() override {}
};

using TInput = qxtest::TScriptedInput;

// Runs the window core on the compiled pipe project. A test opens a behaviour, drives win_ as the
// widgets would, and then compares three things: the lines the window holds, the text exported
// from the base, and the boxes and undo steps left behind.
class CFunWindowTest : public qxtest::PipeProjectTest {
 protected:
  // The base fixture goes first because the template and window cores are built on bench_, whose
  // project it opens.
  void SetUp() override {
    PipeProjectTest::SetUp();
    templ_ = std::make_unique<shell::TWinTemplCore>(bench_, posted_);
    win_ = std::make_unique<editors::TCFunCore>(bench_, *templ_, &controller_);
  }
  // Tears down in reverse order of creation: the window core was given the template core, and both
  // were given the workbench, so they go before the project is closed.
  void TearDown() override {
    win_.reset();
    templ_.reset();
    PipeProjectTest::TearDown();
  }
  void OpenFlow() { ASSERT_TRUE(win_->Open(BehaviourId("Pipe", "Flow"), false)); }
  Lines Texts() const {
    Lines out;
    for (const auto& l : win_->Lines) out.push_back(l.Text);
    return out;
  }
  // The behaviour's text as the model layer exports it.
  Lines Exported() {
    // Loads the behaviour by its id instead of reading win_->Lines, so a test can tell a stored
    // change from one that is merely shown in the window.
    auto b = core::LoadQXBObj<model::TideContinuous>(&base(), win_->Behavior->Id());
    return b->GetText();
  }
  // Types `text` as a new line of `kind` and ends the edit with Enter.
  bool TypeNewLine(char kind, const std::string& text) {
    // Position -1 appends. EndLineEdit takes true for Enter and false for Escape; its result tells
    // whether the edit was closed, so a refused line gives false.
    win_->BeginNewLine(kind, false, -1);
    return win_->EndLineEdit(true, text);
  }
  std::vector<std::string> UnknownNames() {
    auto b = core::LoadQXBObj<model::TideContinuous>(&base(), win_->Behavior->Id());
    std::vector<std::string> names;
    // The list counts from 1, hence the inclusive bound. The order is kept, since the balance test
    // compares it.
    for (std::int32_t i = 1; i <= b->Unknowns->Count(); ++i)
      names.push_back(
          static_cast<model::TNamedObject*>(b->Unknowns->GetItemObject(i).get())->Name->Value);
    return names;
  }

  // The recorder and the controller are declared before the two cores that are given them, so as
  // members they are destroyed after them.
  qxtest::TPostedMessages posted_;
  TController controller_;
  std::unique_ptr<shell::TWinTemplCore> templ_;
  std::unique_ptr<editors::TCFunCore> win_;
};

TEST_F(CFunWindowTest, OpeningListsTheEquationsAndTheLocalElements) {
  OpenFlow();
  EXPECT_EQ(win_->Caption, "Continuous behavior - [Pipe.Flow]");
  EXPECT_EQ(Texts(), (Lines{"d( x )/dt = -k*x", "y = w"}));
  EXPECT_EQ(win_->DiffCount, 1);
  EXPECT_EQ(win_->FormulaCount, 1);
  EXPECT_EQ(win_->AlgCount, 0);
  // ASSERT stops the test here if the list is empty, before element 0 is read.
  ASSERT_EQ(win_->LocalVars.size(), 1u);
  EXPECT_EQ(win_->LocalVars[0].Text, "w: double := 1;");
  EXPECT_FALSE(win_->ReadOnly);
  EXPECT_EQ(win_->Behavior->Controller(), &controller_);
  EXPECT_FALSE(win_->Open(core::NilObjId, false));
}

// The class Fixed is declared final, which makes its behaviour read-only. Each refusal comes in
// the call's own return type: -1 for a caret, false for a deletion, a nil id for a new element.
// The export then shows that the base is untouched.
TEST_F(CFunWindowTest, AFinalClassOpensReadOnlyAndRefusesEveryChange) {
  ASSERT_TRUE(win_->Open(BehaviourId("Fixed", "Hold"), false));
  EXPECT_TRUE(win_->ReadOnly);
  EXPECT_EQ(win_->BeginExistingLine(0), -1);
  EXPECT_FALSE(win_->DeleteLine(0, true));
  EXPECT_EQ(win_->AddLocalState(-1), core::NilObjId);
  EXPECT_EQ(Exported(), (Lines{"continuous behavior class Hold is", "body", "  q = 1;",
                               "end Hold;"}));
}

TEST_F(CFunWindowTest, ANewDifferentialEquationIsStoredAndExported) {
  OpenFlow();
  // The equation needs a declared variable that has no equation yet, and x already has one.
  win_->AddLocalState(-1);  // locState_2: w is the first
  const int at = win_->BeginNewLine('D', false, -1);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(win_->FillState, 3);
  EXPECT_TRUE(win_->InsertPending);
  ASSERT_TRUE(win_->EndLineEdit(true, "d( locState_2 )/dt = x - locState_2"));
  EXPECT_EQ(win_->EditIndex, -1);
  EXPECT_FALSE(win_->InsertPending);
  EXPECT_EQ(win_->DiffCount, 2);
  // The exported equation doesn't keep the typed spacing: "x - locState_2" comes back as
  // "x-locState_2". Expected texts here must use the exported form.
  EXPECT_EQ(Exported(), (Lines{"continuous behavior class Flow is", "state",
                               "  w: double := 1;", "  locState_2: double := 0;", "body",
                               "  d( x )/dt = -k*x;", "  y = w;",
                               "  d( locState_2 )/dt = x-locState_2;", "end Flow;"}));
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(CFunWindowTest, ALineThatDoesNotCompileKeepsTheEditOpenAndTheBaseUnchanged) {
  OpenFlow();
  const Lines before = Exported();
  win_->BeginNewLine('D', false, -1);
  EXPECT_FALSE(win_->EndLineEdit(true, "d( nope )/dt = 1"));
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  // Checks the caption alone, by searching for it at position 0; the wording of the message is
  // left open.
  EXPECT_EQ(boxes_.Shown[0].rfind("Error: ", 0), 0u) << boxes_.Shown[0];
  EXPECT_EQ(win_->EditIndex, 2);  // still editing the new line
  EXPECT_TRUE(win_->InsertPending);
  // A refused line must leave no undo step, or Undo would appear to do nothing.
  EXPECT_EQ(templ_->UndoSteps, 0);
  EXPECT_EQ(Exported(), before);
  // A differential equation for a variable another one already defines is refused too.
  EXPECT_FALSE(win_->EndLineEdit(true, "d( x )/dt = 2"));
  // The second attempt needed no new BeginNewLine, because the refusal had left the same edit
  // open.
  EXPECT_EQ(Exported(), before);
  // Escape removes the new line.
  EXPECT_TRUE(win_->EndLineEdit(false, ""));
  EXPECT_EQ(Texts(), (Lines{"d( x )/dt = -k*x", "y = w"}));
  EXPECT_EQ(win_->EditIndex, -1);
}

TEST_F(CFunWindowTest, ACyclicFormulaIsListedInTheErrorsWindowAndUndone) {
  OpenFlow();
  // This formula is accepted because b has no equation of its own yet; "b = a" then closes the
  // circle.
  ASSERT_TRUE(TypeNewLine('F', "a = b"));
  const Lines before = Exported();
  // Taken after the first formula was applied, so that the later comparison measures the refused
  // line alone.
  const int steps = templ_->UndoSteps;
  win_->BeginNewLine('F', false, -1);
  EXPECT_FALSE(win_->EndLineEdit(true, "b = a"));
  ASSERT_EQ(errors_.Windows.size(), 1u);
  EXPECT_GE(errors_.Windows[0], 1);
  EXPECT_EQ(templ_->UndoSteps, steps);
  EXPECT_EQ(Exported(), before);
  // Flow's own lines are 0 and 1 and "a = b" is 2, so the refused line, still being edited, is 3.
  EXPECT_EQ(win_->EditIndex, 3);
}

TEST_F(CFunWindowTest, EditingAnExistingLineStartsAfterItsEqualsSignAndReplacesIt) {
  OpenFlow();
  EXPECT_EQ(win_->BeginExistingLine(1), 4);  // "y = w"
  ASSERT_TRUE(win_->EndLineEdit(true, "y = 2*w"));
  EXPECT_EQ(Texts(), (Lines{"d( x )/dt = -k*x", "y = 2*w"}));
  EXPECT_EQ(win_->FormulaCount, 1);
  // Escape on an existing line keeps its text.
  win_->BeginExistingLine(0);
  EXPECT_TRUE(win_->EndLineEdit(false, "garbage"));
  EXPECT_EQ(Texts(), (Lines{"d( x )/dt = -k*x", "y = 2*w"}));
  // The template's Undo takes the applied change back.
  templ_->Undo();
  // Texts() reads the window's own list, so the lines are filled again from the base after Undo
  // before they are compared.
  win_->Fill();
  EXPECT_EQ(Texts(), (Lines{"d( x )/dt = -k*x", "y = w"}));
}

// The equations use a and b, which nothing else in Flow determines; c isn't used and doesn't
// count. One equation against two variables warns, two against two sets the unknowns, three
// against two warns again. A warning doesn't refuse the line: each equation is still stored.
TEST_F(CFunWindowTest, BalanceWarnsWhenCountsDifferAndElseSetsTheUnknowns) {
  OpenFlow();
  ASSERT_TRUE(TypeNewLine('A', "0 = a - b"));
  // One equation, two undetermined variables.
  EXPECT_EQ(boxes_.Shown.back(),
            "Attention !: Number of the unrestriked variables (2) is more than number of the "
            "algebraic equations (1)");
  EXPECT_TRUE(UnknownNames().empty());
  ASSERT_TRUE(TypeNewLine('A', "0 = a + b - 1"));
  // In the order the model gives the candidates.
  EXPECT_EQ(UnknownNames(), (std::vector<std::string>{"b", "a"}));
  const auto boxes = boxes_.Shown.size();
  ASSERT_TRUE(TypeNewLine('A', "0 = a*b - 2"));
  EXPECT_EQ(boxes_.Shown.size(), boxes + 1);
  EXPECT_EQ(boxes_.Shown.back(),
            "Attention !: Number of the unrestriked variables (2) is less than number of the "
            "algebraic equations (3)");
  EXPECT_EQ(UnknownNames(), (std::vector<std::string>{"b", "a"}));  // left as it was
  EXPECT_EQ(win_->AlgCount, 3);
}

TEST_F(CFunWindowTest, DeletingTheOnlyAlgebraicEquationEmptiesTheUnknowns) {
  ASSERT_TRUE(win_->Open(BehaviourId("Pipe", "Other"), false));
  // The formula "c = 2" already determines c, which leaves one variable for one equation.
  ASSERT_TRUE(TypeNewLine('A', "0 = a - c"));  // balanced: a is the unknown
  EXPECT_EQ(UnknownNames(), std::vector<std::string>{"a"});
  // One No is queued for the first deletion. The second finds the queue empty and gets Yes, and
  // uses the same index because the line was still there.
  boxes_.Answers = {platform::TMsgAnswer::No};
  EXPECT_FALSE(win_->DeleteLine(1, false));
  EXPECT_EQ(boxes_.Shown.back(), "Confirm: Do you want to delete this algebraic equation ?");
  EXPECT_TRUE(win_->DeleteLine(1, false));
  EXPECT_EQ(win_->AlgCount, 0);
  EXPECT_TRUE(UnknownNames().empty());
  EXPECT_EQ(Exported(), (Lines{"continuous behavior class Other is", "body", "  c = 2;",
                               "end Other;"}));
}

// The number is the count of local states plus one at the time of creation, whatever the position:
// w makes the first new one locState_2, and the one inserted at the front is still locState_4.
TEST_F(CFunWindowTest, LocalElementsAreNamedByTheirCount) {
  OpenFlow();
  win_->AddLocalState(-1);
  win_->AddLocalState(-1);
  win_->AddLocalState(0);  // before w
  std::vector<std::string> names;
  for (const auto& v : win_->LocalVars) names.push_back(v.Text);
  EXPECT_EQ(names, (std::vector<std::string>{"locState_4: double := 0;", "w: double := 1;",
                                             "locState_2: double := 0;",
                                             "locState_3: double := 0;"}));
  // Index 2 is the first declaration, after the heading and the "state" line.
  EXPECT_EQ(Exported()[2], "  locState_4: double := 0;");
  win_->AddLocalFunction(-1);
  ASSERT_EQ(win_->LocalFuns.size(), 1u);
  EXPECT_EQ(win_->LocalFuns[0].Text.rfind("function Flow_Fun_1", 0), 0u) << win_->LocalFuns[0].Text;
}

TEST_F(CFunWindowTest, DeletingALocalStateStillInUseIsRefusedAndRestored) {
  OpenFlow();
  const Lines before = Exported();
  // No answer is queued, so the question gets Yes and the deletion is really tried. It fails
  // because "y = w" still uses w.
  EXPECT_FALSE(win_->DeleteLocal(false, 0, false));
  EXPECT_EQ(boxes_.Shown.front(),
            "Confirm: Do you want to delete local state \"w: double := 1;\" ?");
  EXPECT_EQ(boxes_.Shown.back(),
            "Illegal operation: local state \"w: double := 1;\" can't be deleted");
  EXPECT_EQ(Exported(), before);
  ASSERT_EQ(win_->LocalVars.size(), 1u);
  // An unused one goes.
  win_->AddLocalState(-1);
  EXPECT_TRUE(win_->DeleteLocal(false, 1, false));
  EXPECT_EQ(Exported(), before);
}

TEST_F(CFunWindowTest, PastedEquationTakesItsKindFromTheText) {
  OpenFlow();
  model::TempBuffer().SetText(core::NilObjId, nullptr, "  0=a-b  ", nullptr);
  EXPECT_TRUE(win_->PasteEquation(0));
  EXPECT_EQ(win_->AlgCount, 1);
  // The window shows the pasted text without its outer blanks but with its inner spacing, while
  // the export writes "0 = a-b".
  EXPECT_EQ(Texts().front(), "0=a-b");
  // The heading, "state", the declaration of w and "body" take indexes 0 to 3, so 4 is the first
  // equation.
  EXPECT_EQ(Exported()[4], "  0 = a-b;");
  // A pasted line that does not compile leaves no line behind.
  model::TempBuffer().SetText(core::NilObjId, nullptr, "zz = 1", nullptr);
  EXPECT_FALSE(win_->PasteEquation(-1));
  EXPECT_EQ(win_->Lines.size(), 3u);
  // Copy and cut of a line fill the buffer.
  EXPECT_TRUE(win_->CutLine(0));
  EXPECT_EQ(model::TempBuffer().Lines, Lines{"0=a-b"});
  EXPECT_EQ(win_->AlgCount, 0);
  // The buffer is reached through a global function and not owned by the fixture, so its contents
  // are cleared here to keep them from later tests.
  model::TempBuffer().Clear();
}

TEST_F(CFunWindowTest, PastingAnotherBehaviourRenamesItsTextAndAsksBeforeClearing) {
  OpenFlow();
  model::TempBuffer().SetFromProc(core::NilObjId, nullptr, [](Lines& lines) {
    lines = {"continuous behavior class Move is", "body", "  y = 2;", "end Move;"};
  }, nullptr);
  // The scripted editor returns y = 3 where the pasted text had y = 2, which proves that the text
  // stored is the one that comes back from the editor.
  editor_.Script = {{"continuous behavior class Flow is", "body", "  y = 3;", "end Flow;"}};
  // False doesn't mean that nothing happened: the behaviour's contents are replaced all the same,
  // as the export below shows.
  EXPECT_FALSE(win_->PasteEquation(-1));
  EXPECT_EQ(boxes_.Shown.front(), "Confirm: Do you want clear this continuous behavior ?");
  ASSERT_EQ(editor_.Shown.size(), 1u);
  EXPECT_EQ(editor_.Shown[0].front(), "continuous behavior class Flow is");
  EXPECT_EQ(editor_.Shown[0].back(), "end Flow;");
  EXPECT_EQ(Exported(), (Lines{"continuous behavior class Flow is", "body", "  y = 3;",
                               "end Flow;"}));
  model::TempBuffer().Clear();
}

TEST_F(CFunWindowTest, ADroppedBehaviourReplacesTheContentsAfterTheQuestion) {
  OpenFlow();
  auto other = core::LoadQXBObj<model::TideContinuous>(&base(), BehaviourId("Pipe", "Other"));
  editor_.Script = {{"continuous behavior class Flow is", "body", "  c = 4;", "end Flow;"}};
  EXPECT_TRUE(win_->DropBehaviour(other.get()));
  ASSERT_EQ(editor_.Shown.size(), 1u);
  // The editor is offered the text of Other under the name Flow, with c = 2; the stored c = 4
  // comes from its scripted answer.
  EXPECT_EQ(editor_.Shown[0],
            (Lines{"continuous behavior class Flow is", "body", "  c = 2;", "end Flow;"}));
  EXPECT_EQ(Exported(), (Lines{"continuous behavior class Flow is", "body", "  c = 4;",
                               "end Flow;"}));
  // Anything else is not taken.
  auto pipe = core::LoadQXBObj<model::TideDevClass>(&base(), base().FindClassId("Pipe"));
  EXPECT_FALSE(win_->DropBehaviour(pipe.get()));
  model::TempBuffer().Clear();
}

TEST_F(CFunWindowTest, ACutVariableMovesOnPasteAndACopyCannotDuplicateAName) {
  OpenFlow();
  win_->AddLocalState(-1);  // locState_2
  // The id is kept to show that cut and paste move the record itself and don't create a new one
  // with the same text.
  const core::TObjId id = win_->LocalVars[1].Id;
  const int steps = templ_->UndoSteps;
  ASSERT_TRUE(win_->CutLocalVar(1));
  EXPECT_EQ(templ_->UndoSteps, steps);  // a cut opens no step
  EXPECT_EQ(win_->LocalVars.size(), 1u);
  // The result is the number of elements pasted, so the refused pastes below give 0.
  EXPECT_EQ(win_->PasteLocals(false, 0), 1);
  ASSERT_EQ(win_->LocalVars.size(), 2u);
  EXPECT_EQ(win_->LocalVars[0].Id, id);  // the same record, now first
  // The copy of w would declare a second w: refused, nothing pasted.
  ASSERT_TRUE(win_->CopyLocalVar(1));
  EXPECT_EQ(model::TempBuffer().Lines, Lines{"w: double := 1;"});
  EXPECT_EQ(win_->PasteLocals(false, -1), 0);
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(win_->LocalVars.size(), 2u);
  EXPECT_EQ(win_->PasteLocals(true, -1), 0);  // functions take no variables
  model::TempBuffer().Clear();
}

TEST_F(CFunWindowTest, ADeclarationTypedIntoALabelIsAppliedOrRefused) {
  OpenFlow();
  EXPECT_TRUE(win_->ApplyDeclaration(0, "w: double := 2;"));
  EXPECT_EQ(win_->LocalVars[0].Text, "w: double := 2;");
  // The initial value is missing, so the declaration is refused with one box and the label keeps
  // the last accepted text.
  EXPECT_FALSE(win_->ApplyDeclaration(0, "w: double := ;"));
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(win_->LocalVars[0].Text, "w: double := 2;");
}

TEST_F(CFunWindowTest, RenameAsksAgainUntilTheNameIsAnIdentifier) {
  OpenFlow();
  TInput input;
  // "9bad" starts with a digit and is asked for again. Should Rename ask a third time, the list
  // would be empty and the input would answer Cancel, so the loop can't run on.
  input.Answers = {"9bad", "Flux"};
  EXPECT_TRUE(win_->Rename(input));
  EXPECT_EQ(input.Captions.size(), 2u);
  EXPECT_EQ(boxes_.Shown.back(), "Invalid identifier: 9bad");
  EXPECT_EQ(win_->Caption, "Continuous behavuor - [Pipe.Flux]");
  EXPECT_EQ(Exported().front(), "continuous behavior class Flux is");
}

TEST_F(CFunWindowTest, MovedLinesMoveTheirEquations) {
  OpenFlow();
  win_->MoveLine(0, 5);  // dropped below the last line: to the end
  EXPECT_EQ(Texts(), (Lines{"y = w", "d( x )/dt = -k*x"}));
  // Index 4 is the first equation of the export, which shows that the move reached the base and
  // not just the window's list.
  EXPECT_EQ(Exported()[4], "  y = w;");
}

TEST_F(CFunWindowTest, SavedStateNamesTheBehaviourAndAReadOnlyWindowIsNotRestored) {
  OpenFlow();
  platform::TIniFile ini(dir_.File("p.ini"));
  win_->SaveState(ini, "Window 0", true);
  EXPECT_EQ(ini.ReadString("Window 0", "Type", ""), "winCFun");
  EXPECT_EQ(editors::TCFunCore::LoadBehaviourId(bench_, ini, "Window 0"), win_->Behavior->Id());
  ini.WriteBool("Window 0", "READONLY", true);
  EXPECT_EQ(editors::TCFunCore::LoadBehaviourId(bench_, ini, "Window 0"), core::NilObjId);
  // Read-only is switched off again so that the nil id below can come only from the unknown
  // behaviour name.
  ini.WriteBool("Window 0", "READONLY", false);
  ini.WriteString("Window 0", "CFun", "Gone");
  EXPECT_EQ(editors::TCFunCore::LoadBehaviourId(bench_, ini, "Window 0"), core::NilObjId);
}

}  // namespace
