// The editors' one-line input question as a real input dialog under the offscreen platform (no
// answer script): the caption, prompt and proposed text the editor asks with, and what the user's
// OK or Cancel gives back; a picture of the dialog lands in the screens folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "core/lang/qx_exp_nodes.h"  // type_dialogs.h needs the literal type whole
#include "editors/ui/type_dialogs.h"
#include "shell/ui/script_driver.h"
#include "tests/shell/when_modal.h"

namespace {

using qxtest::WhenModal;

TEST(InputQueryWindowTest, OkGivesTheEditedTextAndCancelKeepsTheCallersText) {
  struct TCase {
    bool Accept;
    const char* Typed;
    const char* Expected;
  };
  for (const TCase& c :
       {TCase{true, "u: real", "u: real"}, TCase{false, "v: integer", "x: real"}}) {
    SCOPED_TRACE(c.Typed);
    editors::TQtInputQuery query(nullptr);
    QString title, label, proposed;
    WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QInputDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      label = dialog->labelText();
      proposed = dialog->textValue();
      dialog->setTextValue(c.Typed);
      if (c.Accept) {
        shell::SaveScreen(*dialog, "input_query");
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    std::string text = "x: real";
    const bool ok =
        query.Query("Input definition of the signal parameter", "<identifier>: <type>", text);
    EXPECT_EQ(ok, c.Accept);
    EXPECT_EQ(text, c.Expected);
    EXPECT_EQ(title, "Input definition of the signal parameter");
    EXPECT_EQ(label, "<identifier>: <type>");
    EXPECT_EQ(proposed, "x: real");
  }
}

}  // namespace
