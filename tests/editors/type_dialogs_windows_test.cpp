// The windows of "Choose type", "New value" and "Choose enumerated value" under the offscreen
// platform: OK, Cancel and the close box, every prompt answered by a script; the level depth is
// back at its entry value after each, the project unchanged after each Cancel.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>

#include <QRadioButton>

#include "editors/ui/d_phvar_ui.h"
#include "editors/ui/type_dialogs.h"
#include "model/classes/dc_obj.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
#include "tests/editors/dialog_fixture.h"
#include "tests/editors/dialog_windows.h"

namespace qxtest {
namespace {

using editors::TTypeEditSession;

// Fixture whose prompts are answered by a script. A test calls Script() before it builds a dialog,
// since the dialogs take *query_ by reference. Each call replaces the script and the services over
// it, so the checks in TearDown see those of the last call.
class TypeWindowsTest : public DialogTest {
 protected:
  // The script's lines, then the Qt services over it.
  void Script(const std::string& lines) {
    const std::string file = dir_.File("script");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // TAnswerScript gets the file name on the next line.
    std::ofstream(file) << lines;
    script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(file));
    messages_ = std::make_unique<shell::TQtMessages>(script_.get());
    // emplace ends the previous scope before it starts the new one, so two scopes of the same test
    // never overlap.
    qtServices_.emplace(model::TShellServices{messages_.get(), nullptr, nullptr, nullptr, nullptr});
    query_ = std::make_unique<editors::TQtInputQuery>(script_.get());
  }
  void TearDown() override {
    // A test that never called Script() has nothing to check. The front() in each message is
    // evaluated only when its check fails, that is when the list is not empty.
    if (script_) {
      EXPECT_TRUE(script_->Unexpected().empty()) << script_->Unexpected().front();
      EXPECT_TRUE(query_->Unexpected().empty()) << query_->Unexpected().front();
      EXPECT_FALSE(script_->Next("box")) << "a box expected but not shown";
      EXPECT_FALSE(script_->Next("query")) << "a query expected but not asked";
    }
    // The scope ends while the message object it was given still exists, and before the base
    // fixture is torn down.
    qtServices_.reset();
    DialogTest::TearDown();
  }
  core::TQXBPtr<model::TPhaseVar> Var(TObjId id) { return Load<model::TPhaseVar>(id); }

  // messages_ and query_ hold this raw pointer. Members are destroyed in reverse order, so the
  // script declared first outlives both.
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<shell::TQtMessages> messages_;
  std::optional<model::TShellServicesScope> qtServices_;
  std::unique_ptr<editors::TQtInputQuery> query_;
};

TEST_F(TypeWindowsTest, ChooseTypeOkCancelAndCloseBox) {
  const TObjId x = ProjectConstant("x: double := 0;");
  for (TWay way : kAllWays) {
    // Three queries serve two presses of Add: the first press takes "on"; the second gets "1x",
    // which is refused with the box, then asks again and takes "off". The type becomes (on,off).
    Script("query on\nquery 1x\nbox Ok Illegal literal\nquery off\n");
    auto var = Var(x);
    const std::string before = Image();
    TTypeEditSession s(*var, var->TypeCode, nullptr, var->TypeDef, *query_);
    editors::TdTypes d(s);
    d.show();
    EXPECT_EQ(d.TypeLabel()->text(), QStringLiteral("double"));
    EXPECT_EQ(d.Pages()->count(), 4);  // no "Signal" page for a constant
    d.Pages()->setCurrentIndex(3);
    QPushButton* addButton = nullptr;
    for (QPushButton* b : d.Pages()->widget(3)->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("Add")) addButton = b;
    }
    ASSERT_NE(addButton, nullptr);
    addButton->click();
    addButton->click();
    EXPECT_EQ(d.TypeLabel()->text(), QStringLiteral("(on,off)"));
    if (way == TWay::Ok) shell::SaveScreen(d, "choose_type");
    Leave(d, d.OkButton(), d.CancelButton(), way);
    EXPECT_EQ(d.result(), way == TWay::Ok ? QDialog::Accepted : QDialog::Rejected);
    if (way == TWay::Ok) {
      EXPECT_EQ(s.Code(), editors::kCodeEnumerated);
    }
    // Read while the dialog and its session still exist: leaving the dialog has to close the
    // level, not a destructor.
    EXPECT_EQ(Depth(), entryDepth_);
    if (way != TWay::Ok) {
      EXPECT_EQ(Image(), before);
    }
  }
}

TEST_F(TypeWindowsTest, ChooseTypeRefusesAnEmptyEnumerationAndStaysOpen) {
  const TObjId x = ProjectConstant("x: double := 0;");
  Script("box Ok Illegal enumerated type\n");
  auto var = Var(x);
  TTypeEditSession s(*var, var->TypeCode, nullptr, var->TypeDef, *query_);
  editors::TdTypes d(s);
  d.show();
  d.Pages()->setCurrentIndex(3);
  d.OkButton()->click();
  EXPECT_TRUE(d.isVisible());
  // The refused OK leaves the dialog's own level open, one above the entry depth; only close()
  // below gives it back.
  EXPECT_EQ(Depth(), entryDepth_ + 1);
  d.close();
  EXPECT_EQ(Depth(), entryDepth_);
}

TEST_F(TypeWindowsTest, NewValueOkCancelCloseBoxAndEvaluate) {
  const TObjId x = ProjectConstant("x: double := 1;");
  model::TprjVarProc vp(db_);
  for (TWay way : kAllWays) {
    Script("box Ok Invalid value\n");
    auto var = Var(x);
    const std::string before = Image();
    // The test plays the caller here: it opens a level around the dialog and ends it itself after
    // the inner block, once the dialog, session and expression are gone.
    db_.BeginTempLevel();  // the caller's level
    {
      auto value = core::TExpression::LoadExpression(&db_, var->InitValue);
      editors::TValueEditSession s(*var, std::move(value), &vp);
      editors::TdNumVal d(s);
      d.show();
      EXPECT_EQ(d.Edit()->text(), QStringLiteral("1"));
      // The initial value of x may not refer to x, so OK shows the scripted "Invalid value" box
      // and the dialog stays open for the next text.
      d.Edit()->setText(QStringLiteral("x+1"));
      d.OkButton()->click();  // refused: the variable itself
      EXPECT_TRUE(d.isVisible());
      d.Edit()->setText(QStringLiteral("2*3"));
      d.EvaluateButton()->click();
      EXPECT_FALSE(d.EvalLabel()->text().isEmpty());
      if (way == TWay::Ok) shell::SaveScreen(d, "new_value");
      Leave(d, d.OkButton(), d.CancelButton(), way);
      EXPECT_EQ(d.result(), way == TWay::Ok ? QDialog::Accepted : QDialog::Rejected);
      if (way == TWay::Ok) {
        EXPECT_TRUE(s.Value());
      }
    }
    // The caller keeps its level only after OK. Cancelling it must bring back the image taken
    // before the level was opened.
    if (way == TWay::Ok) {
      db_.CommitTempLevel();
    } else {
      db_.CancelTempLevel();
      EXPECT_EQ(Image(), before);
    }
    EXPECT_EQ(Depth(), entryDepth_);
  }
}

TEST_F(TypeWindowsTest, ChooseEnumeratedValue) {
  const TObjId x = ClassVar<model::TState>(AddClass("C"), "SL", "x: (red, green, blue);");
  Script("");
  auto def = Load<core::TTypeDef>(Var(x)->TypeDef);
  std::vector<core::TLiteral*> lits;
  // These are raw pointers into def->Items, so def must stay loaded while they are used. Their
  // order is that of the declaration: lits[1] is green, lits[2] is blue.
  for (auto& item : def->Items) lits.push_back(static_cast<core::TLiteral*>(item.get()));
  for (TWay way : kAllWays) {
    editors::TEnumValueChoice choice(lits, lits[1]);
    editors::TdEnVal d(choice);
    d.show();
    EXPECT_EQ(d.Combo()->currentText(), QStringLiteral("green"));
    d.Combo()->setCurrentIndex(2);
    if (way == TWay::Ok) {
      shell::SaveScreen(d, "choose_enumerated_value");
      d.OkButton()->click();
      auto result = d.TakeResult();
      ASSERT_TRUE(result);
      EXPECT_TRUE(core::ObjIdEqual32(result->Id(), lits[2]->Id()));
    } else {
      Leave(d, d.OkButton(), d.CancelButton(), way);
      EXPECT_EQ(d.result(), QDialog::Rejected);
      // The combo box already stands on blue, yet a dialog left without OK hands out no result.
      EXPECT_FALSE(d.TakeResult());
    }
  }
}

TEST_F(TypeWindowsTest, PhaseVariableOkCancelAndCloseBoxWithTheNestedTypeDialog) {
  const TObjId cls = AddClass("C");
  const TObjId p = ClassVar<model::TParameter>(cls, "PL", "p: double := 0;");
  auto owner = core::LoadQXBObj<model::TideDevClass>(&db_, cls);
  // Every pass expects to start from the value "0", but OK stores the boolean type in the project,
  // so Ok has to be the last of kAllWays.
  for (TWay way : kAllWays) {
    Script("");
    auto var = Load<model::TParameter>(p);
    const std::string before = Image();
    editors::TPhaseVarEditSession s(*var, owner.get(), false, false, false, nullptr);
    // The nested "Choose type": "boolean" chosen and OK pressed.
    int nestedDepth = -1;
    // Stands in for running the dialog modally: it shows the dialog, clicks through it directly
    // and returns its result, so the press on the type button comes back with the choice made.
    auto nested = [&](QDialog& dialog) {
      nestedDepth = Depth();
      dialog.show();
      auto* types = dynamic_cast<editors::TdTypes*>(&dialog);
      // ASSERT_NE cannot be used here: it returns without a value, and this lambda returns an int.
      EXPECT_NE(types, nullptr);
      if (types == nullptr) return static_cast<int>(QDialog::Rejected);
      for (QRadioButton* r : types->findChildren<QRadioButton*>()) {
        if (r->text() == QStringLiteral("boolean")) r->click();
      }
      types->OkButton()->click();
      return types->result();
    };
    editors::TdPhaseVar d(s, *query_, nested);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Parameter"));
    EXPECT_EQ(d.ValueLabel()->text(), QStringLiteral("0"));
    d.TypeButton()->click();
    // One level belongs to the variable's dialog and one to the type dialog opened over it.
    EXPECT_EQ(nestedDepth, entryDepth_ + 2);
    EXPECT_EQ(d.TypeLabel()->text(), QStringLiteral("boolean"));
    // The new type replaces the value as well: "0" of the double becomes "false".
    EXPECT_EQ(d.ValueLabel()->text(), QStringLiteral("false"));
    d.CommentEdit()->setText(QStringLiteral("switch"));
    if (way == TWay::Ok) shell::SaveScreen(d, "phase_variable");
    Leave(d, d.OkButton(), d.CancelButton(), way);
    EXPECT_EQ(d.result(), way == TWay::Ok ? QDialog::Accepted : QDialog::Rejected);
    if (way == TWay::Ok) {
      EXPECT_EQ(Load<model::TParameter>(p)->TypeCode, 5);
    }
    EXPECT_EQ(Depth(), entryDepth_);
    if (way != TWay::Ok) {
      EXPECT_EQ(Image(), before);
      // Cancel must restore the object the test still holds, not only the stored project: its type
      // code is back at 1 from the boolean's 5.
      EXPECT_EQ(var->TypeCode, 1);  // reloaded
    }
  }
}

}  // namespace
}  // namespace qxtest
