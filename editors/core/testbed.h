// The test bench without widgets: the hidden class "_CTestBench" whose structure is the top of
// the model the workbench builds, made on first use; the model's title; loading the bench from a
// class's structure, clearing it and copying it into a new class. The window asks its questions
// and opens the undo steps; these only change the records.
// Editors core (no Qt).
#pragma once

#include <string>

#include "core/store/qxbase.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"

namespace editors {

inline constexpr const char* kTestBenchClass = "_CTestBench";

// Texts of the test bench window.
inline constexpr const char* kMsgTitlePrompt = "Enter new title for this model";
inline constexpr const char* kMsgSaveAsClass = "Do you want to save this Test Bench as new class ?";
inline constexpr const char* kMsgClearBench = "Do you want to clear Test Bench ?";
inline constexpr const char* kMsgNoStructure = "Class has not local structure";

// The project's test bench class; made when the project has none: "_CTestBench" with an empty
// structure and a frame of 300 by 200 at (20, 20), named in the project header. The base is
// changed, not saved: saving stays the user's. `created` tells whether it was made now.
core::TObjId EnsureTestBench(model::TqxlBase& base, bool* created = nullptr);

// "Test Bench Manager - [title]" as the window opens; "Test Bench - [title]" after a rename.
std::string TestBenchCaption(model::TqxlBase& base, bool renamed);
std::string ModelTitle(model::TqxlBase& base);
// The project header's title := `title` (at most 255 characters), stored.
void SetModelTitle(model::TqxlBase& base, const std::string& title);

// The number of instances in the bench's own structure.
int TestBenchInstanceCount(model::TqxlBase& base, core::TObjId bench);

// The question before the bench is replaced by the structure of class `name`.
std::string LoadFromClassQuestion(const std::string& className);
// Replaces the bench's structure by a copy of `source`'s own structure; false (nothing changed)
// when the class has no structure, own or inherited. Ports the copy cannot find are listed in
// `notes`.
bool LoadFromClass(model::TqxlBase& base, core::TObjId bench, model::TideDevClass& source,
                   std::vector<std::string>* notes = nullptr);
// Every instance and link of the bench deleted.
void ClearTestBench(model::TqxlBase& base, core::TObjId bench);
// Copies the bench's structure into class `dest`.
std::vector<std::string> CopyBenchTo(model::TqxlBase& base, core::TObjId bench,
                                     model::TideDevClass& dest);

}  // namespace editors
