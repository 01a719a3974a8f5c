// The autosave thread of an open base (TqxbKeeper): while the base changes it keeps a copy of the
// base at the autosave period, has the database checkers look at the copy, and rotates it into
// numbered backups beside the base file.
// Core layer (unit qxbKeep). Owns the thread (joined when autosave is switched off or the base
// closes), the copy's temporary file and the checker processes it starts. The program's windows
// come in only through TqxbKeeperHost; console programs show nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/store/qxbase.h"

namespace core {

// ---- Names and messages -------------------------------------------------------------------------

// The checkers' programs in the checkers' folder. The applied checker runs only when present.
inline constexpr std::string_view kSystemCheckerName = "check";
inline constexpr std::string_view kAppliedCheckerName = "app_chkr";

// Messages (code page 1251; callers match them exactly).
inline constexpr std::string_view kMsgNoSystemChecker = "Settings error: check.exe not found";
inline constexpr std::string_view kMsgNoAppliedChecker = "Settings error: app_ckr.exe not found";
// "Приложение завершается": the program is closing.
inline constexpr std::string_view kMsgClosing =
    "\xCF\xF0\xE8\xEB\xEE\xE6\xE5\xED\xE8\xE5 \xE7\xE0\xE2\xE5\xF0\xF8\xE0\xE5\xF2\xF1\xFF";
// "Системный контроль обнаружил ошибку в БД": caption when the system checker found damage.
inline constexpr std::string_view kMsgSystemCheckFailed =
    "\xD1\xE8\xF1\xF2\xE5\xEC\xED\xFB\xE9 \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC "
    "\xEE\xE1\xED\xE0\xF0\xF3\xE6\xE8\xEB \xEE\xF8\xE8\xE1\xEA\xF3 \xE2 \xC1\xC4";
// "Прикладной контроль обнаружил ошибку в БД": caption when the applied checker found damage.
inline constexpr std::string_view kMsgAppliedCheckFailed =
    "\xCF\xF0\xE8\xEA\xEB\xE0\xE4\xED\xEE\xE9 \xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC "
    "\xEE\xE1\xED\xE0\xF0\xF3\xE6\xE8\xEB \xEE\xF8\xE8\xE1\xEA\xF3 \xE2 \xC1\xC4";
// "Автосохранение БД": caption of the wait indicator while the copy is written.
inline constexpr std::string_view kMsgAutoSaving =
    "\xC0\xE2\xF2\xEE\xF1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE8\xE5 \xC1\xC4";
// Caption of the box for a checker that could not be started: this, then the system error code.
inline constexpr std::string_view kMsgErrorPrefix = "Error: ";

// ---- What the program provides ------------------------------------------------------------------

// The autosave thread's view of the program around it: one per process, installed by the program
// before bases switch autosave on (each thread takes a copy when it starts). The defaults suit
// console programs: no windows, checkers beside the program, a one-second tick.
struct TqxbKeeperHost {
  // Queues `work` to run on the window thread between two of its client operations, and returns
  // at once; the thread waits for it. Empty: `work` runs on the autosave thread.
  std::function<void(std::function<void()> work)> post;
  // The wait indicator while the copy is written, shown with the caption given and hidden again
  // (both on the window thread). Empty: nothing is shown.
  std::function<void(const std::string& caption)> showWaitWindow;
  std::function<void()> hideWaitWindow;
  // Asks the program to close (its main window's close request), after a checker found damage.
  // Empty: nothing.
  std::function<void()> closeProgram;
  // Folder of the checkers' programs; empty: the folder of the running program.
  std::string checkerDir;
  // The thread wakes once a tick; one minute of AutoSavePeriod lasts `minute`.
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds minute{60000};
  // A checker still running after this long is ended, and the keep goes on.
  std::chrono::milliseconds checkerTimeout{std::chrono::minutes(10)};
};

// Installs `host` and answers the one it replaces.
TqxbKeeperHost SetKeeperHost(TqxbKeeperHost host);
TqxbKeeperHost KeeperHost();
// The checkers' folder of `host`: its checkerDir, else the folder of the running program.
std::string CheckerDirOf(const TqxbKeeperHost& host);

// ---- Wait indicator -----------------------------------------------------------------------------

// What the wait indicator shows: the time since it appeared, counted by its one-second timer.
struct TWaitCounter {
  int minutes = 0;         // whole minutes
  int seconds = 0;         // 0..59
  bool cancelled = false;  // the indicator's Cancel button was pressed

  // One second more: at 60 seconds, a minute more and seconds 0.
  void Tick();
  // Minutes and seconds, each of at least two digits (a leading "0"), joined by ":": "00:00".
  std::string Text() const;
};

// ---- The autosave thread ------------------------------------------------------------------------

// State of a keeper:
//   Running --stop asked (Stop, destruction)----------------------------> Stopped
//   Running --a checker reported damage (exit code 1), or a keep raised---> Failed
// Stopped and Failed are final: the thread has ended (Stop still joins it).
enum class TKeeperState { Running, Stopped, Failed };

// One autosave thread, started at construction. Every tick it looks at its base; once the base has
// changed, BackupCount is above 0 and AutoSavePeriod minutes have passed since the last keep (or
// the start), it keeps:
//   1. At a quiescent point: on the window thread when the host posts there, and under the base
//      lock (LockQXBase) of a user of its own on the base, so that no other user's locked series
//      of calls is cut and no other user's call runs meanwhile. The changed flag is cleared, the
//      base is kept to a new file of a unique name in the base's folder, and the time is noted.
//   2. The system checker (when SystemChecking), then the applied checker (when AppliedChecking
//      and present), run on the copy: argv "<dir>/check" "/B<copy>" ["/K"] "/SQXBS" "/H" and
//      "<dir>/app_chkr" "/B<copy>" ["/K"]. "/K" is given when the base has coded strings: the
//      keyword then comes on the checker's standard input, never on its command line.
//      Exit code 1: the checker found damage; a checker that cannot be started gets a message box
//      (its command line, captioned "Error: <code>"); a checker past its time-out is ended; in
//      both cases, and for other exit codes, the keep goes on.
//   3. For i := BackupCount down to 1, "<name>.<i>" is deleted and "<name>.<i-1>" renamed to it;
//      the copy becomes "<name>.1" in the base's folder, dated at the time noted. <name> is the
//      base file's name without folder and extension.
// Damage ends the thread (Failed): a message box "Приложение завершается" captioned after the
// checker, then the host's closeProgram. A keep that raises (an I/O failure) ends it too, after a
// message box with the failure's text.
//
// Invariants:
//   1. The base is used only while the thread runs, and the thread is joined, and the keeper's own
//      user of the base closed, before the keeper ends: the base's owner stops it (Stop) before
//      closing the base.
//   2. A copy that does not become "<name>.1" is deleted, unless a checker found damage in it.
//   3. The changed flag is cleared only for a copy that was taken; a keep that takes none, or
//      is stopped before its copy is rotated in, sets it back.
class TqxbKeeper {
 public:
  // Starts the thread on `base`, whose file is `fileName` (as passed to StartWork).
  TqxbKeeper(TQXBase& base, bool appliedChecking, bool systemChecking, std::string fileName);
  // Stop.
  ~TqxbKeeper();
  TqxbKeeper(const TqxbKeeper&) = delete;
  TqxbKeeper& operator=(const TqxbKeeper&) = delete;

  // Asks the thread to stop, ends a checker it is waiting for, joins it, and closes the keeper's
  // own user of the base. A keep that has not taken its copy yet takes none; one whose copy is
  // taken deletes it.
  void Stop();

  // Settings copied from the base's setters.
  void SetSystemChecking(bool value) { systemChecking_ = value; }
  void SetAppliedChecking(bool value) { appliedChecking_ = value; }

  // -- results, readable from any thread -----------------------------------------------------
  TKeeperState State() const { return state_; }
  bool Busy() const { return busy_; }
  bool SystemCheckFailed() const { return systemCheckFailed_; }
  bool AppliedCheckFailed() const { return appliedCheckFailed_; }
  // Ticks the thread has waited, and copies it has rotated in.
  std::int64_t Ticks() const { return ticks_; }
  std::int64_t Keeps() const { return keeps_; }
  const std::string& CheckerDir() const { return checkerDir_; }
  const std::string& FileName() const { return fileName_; }

 private:
  struct TShared;
  enum class TRun { Exited, NotStarted, TimedOut, Stopped };
  enum class TCheck { Passed, Damaged, Stopped };

  void Execute();
  // One keep (the thread's; see the class comment): true when done or skipped, false when a
  // checker found damage.
  bool Keep();
  // Runs `work` on the window thread (or here without a host's post) and waits; false when a
  // stop was asked before it ran, in which case it never runs.
  bool OnWindowThread(const std::function<void()>& work);
  // Waits one tick; false when a stop was asked.
  bool WaitTick();
  bool StopAsked() const;
  TCheck RunChecker(const std::vector<std::string>& argv, const std::string& input);
  TRun RunAndWait(const std::vector<std::string>& argv, const std::string& input, int& code);
  void ShowBox(const std::string& text, const std::string& caption);

  TQXBase& base_;                      // the base kept; used only while the thread runs
  const std::string fileName_;         // the base file as passed to StartWork
  const TqxbKeeperHost host_;          // the program's hooks and timings, copied at start
  const std::string checkerDir_;       // folder of the checkers' programs
  std::atomic<bool> systemChecking_;   // run the system checker on each copy
  std::atomic<bool> appliedChecking_;  // run the applied checker on each copy (when present)
  std::atomic<bool> busy_{false};      // a keep is running (stays set after damage)
  std::atomic<bool> systemCheckFailed_{false};   // the system checker found damage
  std::atomic<bool> appliedCheckFailed_{false};  // the applied checker found damage
  std::atomic<TKeeperState> state_{TKeeperState::Running};
  std::atomic<std::int64_t> ticks_{0};  // ticks waited
  std::atomic<std::int64_t> keeps_{0};  // copies rotated in
  std::int32_t keepBase_ = -1;       // kernel handle of the keeper's own user of the base; -1: none
  std::int32_t keepUser_ = -1;       // the keeper's own user (a base opened exclusively has none)
  std::shared_ptr<TShared> shared_;  // stop flag and wake-up, shared with posted work
  std::thread thread_;               // the thread; joined by Stop
};

}  // namespace core
