// The message-box hook and its non-interactive default.
// Platform layer. One process-wide hook, guarded by a mutex; the hook itself runs unlocked.
#include "platform/ui_hook.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/cp1251.h"

namespace platform {

namespace {

// Hook and mutex live in one object that State() builds at first use, so a hook can be installed
// or a box asked for during static initialisation.
struct THookState {
  std::mutex mutex;      // guards hook
  TMessageBoxHook hook;  // empty: the default
};

THookState& State() {
  static THookState state;
  return state;
}

const char* AnswerName(TMsgAnswer answer) {
  switch (answer) {
    case TMsgAnswer::Ok:
      return "OK";
    case TMsgAnswer::Cancel:
      return "Cancel";
    case TMsgAnswer::Yes:
      return "Yes";
    case TMsgAnswer::No:
      return "No";
  }
  return "?";
}

}  // namespace

TMsgAnswer SafeAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok:
      return TMsgAnswer::Ok;
    case TMsgButtons::OkCancel:
    case TMsgButtons::YesNoCancel:
      return TMsgAnswer::Cancel;
    case TMsgButtons::YesNo:
      return TMsgAnswer::No;
  }
  // Reached only by a value outside the enumeration, which gets the declining answer.
  return TMsgAnswer::Cancel;
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // Swapped in one step under the lock, so the returned hook is exactly the one displaced, and
  // passing it back later restores it.
  return std::exchange(State().hook, std::move(hook));
}

TMsgAnswer ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) {
  TMessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // The copy lets the call below run without the lock: the hook may itself show a box or install
    // another hook without deadlocking, and it stays alive if it is replaced meanwhile.
    hook = State().hook;
  }
  if (hook) return hook(text, caption, buttons, icon);
  TMsgAnswer answer = SafeAnswer(buttons);
  std::fprintf(stderr, "%s: %s [%s]\n", Cp1251ToUtf8(caption).c_str(), Cp1251ToUtf8(text).c_str(),
               AnswerName(answer));
  return answer;
}

}  // namespace platform
