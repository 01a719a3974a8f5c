// The hook through which libraries below the windows show a message box.
// Platform layer. Until a program installs a hook, a message box is not shown: it answers the
// safe choice (Cancel, No, or OK when that is the only button) and writes one line to stderr.
// Texts are code page 1251.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMsgIcon { None, Error, Warning, Question, Information };
enum class TMsgAnswer { Ok, Cancel, Yes, No };

using TMessageBoxHook = std::function<TMsgAnswer(
    const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon)>;

// Installs `hook` (an empty function restores the default) and answers the previous one.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// Shows the box through the hook in force.
TMsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon);

// The answer the default gives for `buttons`.
TMsgAnswer SafeAnswer(TMsgButtons buttons);

}  // namespace platform
