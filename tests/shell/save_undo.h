// Save through the project command, then Undo in an editor window, as a user does after saving:
// the save ends the undo steps of every window, so Undo is off and changes nothing, and the base
// holds just what the saved file holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"
#include "shell/core/project_commands.h"

namespace qxtest {

// `undo` is the window's Undo as the main window calls it (a window test lets the reload it
// posts arrive afterwards).
inline void SaveThenUndo(shell::TWorkbench& bench, shell::TWinTemplCore& window,
                         const std::function<void()>& undo) {
  ASSERT_GT(window.UndoSteps, 0) << "the edit made no undo step";
  ASSERT_TRUE(shell::TProjectCommands(bench).Save());
  EXPECT_EQ(window.UndoSteps, 0);
  EXPECT_EQ(bench.UndoStepCount, 0);
  EXPECT_FALSE(bench.Commands.CanUndo());
  undo();
  EXPECT_FALSE(bench.ProjectBase.IsChanged()) << "the undo changed the saved project";
  EXPECT_FALSE(bench.Commands.Enabled(shell::TCommand::ProjectSave));
}

}  // namespace qxtest
