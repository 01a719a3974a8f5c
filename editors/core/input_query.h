// The line-input query the editors' dialogs ask through (a caption, a prompt and a text to edit);
// the windows answer it with an input dialog, the tests with a script.
#pragma once

#include <string>

namespace editors {

class IInputQuery {
 public:
  virtual ~IInputQuery() = default;
  // Shows `text` for editing; true with the edited `text` on OK, false on Cancel.
  virtual bool Query(const std::string& caption, const std::string& prompt, std::string& text) = 0;
};

}  // namespace editors
