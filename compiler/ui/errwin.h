// The error window of the compiler: the text being compiled in an editable memo with the faulty
// lexem selected and its line at the top, the message in red, and Retry, which is enabled by the
// first change of the text. Compiler windows, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <string>

#include "compiler/frame/qxlcomp.h"
#include "platform/answer_script.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace compiler {

// The dialog result of Retry.
inline constexpr int kRetryResult = 4;

class TerrWinF : public QDialog {
  Q_OBJECT
 public:
  // `text` is the file's contents (code page 1251, any line ends). With a script, the window is
  // not shown: it writes its caption, message and selection to stderr and answers the next
  // "error" line: "cancel", or "retry <file>" with the text of that file in place of the memo's.
  TerrWinF(QWidget* parent, const TErrorReport& report, const std::string& text,
           platform::TAnswerScript* script);

  // Shows the window modally: kRetryResult or Rejected.
  int Run();
  // The memo's text in code page 1251 with the line ends the file had.
  std::string Text() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void M1Change();

  TErrorReport report_;
  std::string lineEnd_;  // "\r\n" when the file had CR LF line ends, else "\n"
  platform::TAnswerScript* script_;
  QPlainTextEdit* M1;
  QWidget* Panel2;
  QLabel* llError;
  QWidget* Panel1;
  QPushButton* btCancel;
  QPushButton* btRetry;
  QLabel* llHelp;
};

// The memo's text of a file: line ends (CR LF, LF, lone CR) as "\n", decoded from code page 1251.
QString FileTextToQt(const std::string& cp1251);

}  // namespace compiler
