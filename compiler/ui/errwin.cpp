// The compiler's error window.
#include "compiler/ui/errwin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "compiler/frame/qxlc_messages.h"
#include "platform/cp1251.h"
#include "platform/file.h"

namespace compiler {

namespace {
// Shows a compile error inside the text it came from and hands back the corrected text. The
// constructor turns the file's bytes into a memo with "\n" line ends and remembers which line ends
// to write later. FormShow then selects the faulty place, and the first edit runs M1Change, which
// opens the way to Retry. Run drives this either as a modal dialog or from a script, and after
// kRetryResult the caller takes the result from Text.
QString ToQt(const std::string& cp1251) {
  return QString::fromUtf8(platform::Cp1251ToUtf8(cp1251));
}
std::string FromQt(const QString& text) {
  return platform::Utf8ToCp1251(text.toUtf8().toStdString());
}
}  // namespace

QString FileTextToQt(const std::string& cp1251) {
  std::string text;
  text.reserve(cp1251.size());
  for (std::size_t i = 0; i < cp1251.size(); ++i) {
    if (cp1251[i] == '\r') {
      text += '\n';
      // CR LF is consumed as a pair and a lone CR counts as one line end, so "a\r\n\rb" becomes
      // "a\n\nb" and line numbers still match.
      if (i + 1 < cp1251.size() && cp1251[i + 1] == '\n') ++i;
    } else {
      text += cp1251[i];
    }
  }
  return ToQt(text);
}

TerrWinF::TerrWinF(QWidget* parent, const TErrorReport& report, const std::string& text,
                   platform::TAnswerScript* script)
    : QDialog(parent), report_(report), script_(script) {
  // A single CR LF anywhere decides for the whole text: "a\r\nb\nc" comes back from Text as
  // "a\r\nb\r\nc".
  lineEnd_ = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  setWindowTitle("Error detected");
  auto* column = new QVBoxLayout(this);
  M1 = new QPlainTextEdit(this);
  QFont font("Courier");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  M1->setFont(font);
  M1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M1->setPlainText(FileTextToQt(text));
  column->addWidget(M1, 1);
  Panel2 = new QWidget(this);
  auto* row2 = new QHBoxLayout(Panel2);
  llError = new QLabel(Panel2);
  llError->setStyleSheet("color: red");
  row2->addWidget(llError);
  column->addWidget(Panel2);
  Panel1 = new QWidget(this);
  auto* row1 = new QHBoxLayout(Panel1);
  btCancel = new QPushButton("Cancel", Panel1);
  btRetry = new QPushButton("Retry", Panel1);
  llHelp = new QLabel(Panel1);
  llHelp->setStyleSheet("color: grey");
  row1->addWidget(btCancel);
  row1->addWidget(btRetry);
  row1->addWidget(llHelp, 1);
  column->addWidget(Panel1);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btRetry, &QPushButton::clicked, this, [this] { done(kRetryResult); });
  // Connected last, since M1Change uses llError, Panel2, btRetry and llHelp, which do not exist
  // yet when the memo is first filled.
  connect(M1, &QPlainTextEdit::textChanged, this, &TerrWinF::M1Change);
}

void TerrWinF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TerrWinF::FormShow() {
  btRetry->setEnabled(false);
  M1->setFocus();
  // Select by line and column: the memo keeps one character per line end, the file two.
  const QTextBlock block = M1->document()->findBlockByNumber(report_.Point.Line - 1);
  if (block.isValid()) {
    // Columns count from 1 and positions from 0. A block's length includes its separator, so a
    // column past the end stops at the line end: column 10 in "abc" gives min(9, 3) = 3.
    const int start = block.position() + std::min(report_.Point.Column - 1, block.length() - 1);
    QTextCursor cursor(M1->document());
    cursor.setPosition(start);
    // characterCount includes the final separator, so the last valid cursor position is one less;
    // a longer lexem is cut there.
    cursor.setPosition(std::min(start + report_.Length, M1->document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    M1->setTextCursor(cursor);
  }
  M1->verticalScrollBar()->setValue(report_.Point.Line - 1);
  llError->setText(ToQt(report_.Message));
  Panel2->show();
  llHelp->setText(ToQt(CompilerMessage(msgCorrectText)));
  setWindowTitle(windowTitle() + ": line " + QString::number(report_.Point.Line));
}

void TerrWinF::M1Change() {
  btRetry->setEnabled(true);
  llError->clear();
  Panel2->hide();
  llHelp->setText(ToQt(CompilerMessage(msgPressRetry)));
}

int TerrWinF::Run() {
  if (script_ == nullptr) {
    setWindowState(Qt::WindowMaximized);
    return exec();
  }
  // No show event comes in scripted mode, so the preparation is called directly.
  FormShow();
  std::fprintf(stderr, "error window: %s: %s\n", windowTitle().toUtf8().constData(),
               platform::Cp1251ToUtf8(report_.Message).c_str());
  std::fprintf(stderr, "selection: %s\n", M1->textCursor().selectedText().toUtf8().constData());
  const std::string answer = script_->Next("error").value_or("cancel");
  // "retry " is six characters, hence substr(6) below; any other answer, or a script with no
  // answer left, cancels.
  if (answer.rfind("retry ", 0) != 0) return Rejected;
  std::string corrected;
  if (platform::ReadWholeFile(answer.substr(6), corrected) != 0) return Rejected;
  M1->setPlainText(FileTextToQt(corrected));
  std::fprintf(stderr, "help: %s\n", llHelp->text().toUtf8().constData());
  // setPlainText has already fired textChanged, so M1Change decides this result just as it does
  // for a person's edit.
  return btRetry->isEnabled() ? kRetryResult : Rejected;
}

std::string TerrWinF::Text() const {
  const std::string text = FromQt(M1->toPlainText());
  if (lineEnd_ == "\n") return text;
  std::string out;
  // The extra sixteenth is only a guess at the added CRs; a text with more lines simply grows the
  // buffer.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += lineEnd_;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace compiler
