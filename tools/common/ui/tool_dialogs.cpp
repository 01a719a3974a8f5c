// Texts, message boxes and the answer script of the store tools' windows.
#include "tools/common/ui/tool_dialogs.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/cp1251.h"

namespace tools {

QString ToQt(const std::string& cp1251) {
  return QString::fromUtf8(platform::Cp1251ToUtf8(cp1251));
}

std::string FromQt(const QString& text) {
  return platform::Utf8ToCp1251(text.toUtf8().toStdString());
}

std::optional<TAnswerScript> TAnswerScript::FromEnvironment() {
  const char* file = std::getenv("QX_UI_SCRIPT");
  if (file == nullptr || *file == 0) return std::nullopt;
  return TAnswerScript(file);
}

TAnswerScript::TAnswerScript(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto blank = line.find(' ');
    if (line.empty()) continue;
    lines_.emplace_back(line.substr(0, blank),
                        blank == std::string::npos ? std::string() : line.substr(blank + 1));
  }
}

std::optional<std::string> TAnswerScript::Next(const std::string& kind) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (it->first == kind) {
      std::string value = it->second;
      lines_.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

void ShowErrorBox(QWidget* parent, const std::string& text, TAnswerScript* script) {
  if (script) {
    std::fprintf(stderr, "error box: %s\n", platform::Cp1251ToUtf8(text).c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString(), ToQt(text), QMessageBox::Cancel, parent);
  box.exec();
}

void ShowWarningBox(QWidget* parent, const std::string& caption, const std::string& text,
                    TAnswerScript* script) {
  if (script) {
    std::fprintf(stderr, "warning box: %s: %s\n", caption.c_str(),
                 platform::Cp1251ToUtf8(text).c_str());
    return;
  }
  QMessageBox box(QMessageBox::Warning, ToQt(caption), ToQt(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace tools
