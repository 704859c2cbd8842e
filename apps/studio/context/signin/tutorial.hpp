#pragma once
// The lessons and what's new: the two compiled-in documents, a person's progress (per signed-in
// account), the lessons merged with it, marking a lesson and the what's-new entry of a program
// version. No window code: the side programs call the same operations.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/tutorial_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The documents, parsed anew on each call (the compiled-in texts always read).
tutorial::TutorialData tutorial_document();
tutorial::WhatsNewData whats_new_document();

// "tutorial:" + the signed-in account ("tutorial:" alone with nobody signed in).
std::string tutorial_progress_key(const workspace::Workspace& ws);
// A fresh record when nothing is stored or the stored value does not read.
tutorial::Progress load_tutorial_progress(const workspace::Workspace& ws);
core::Result<void, CommandError> save_tutorial_progress(const workspace::Workspace& ws, const tutorial::Progress& progress);
// Reads, changes and stores the progress under the settings lock, so that two changes at once
// both stay; answers the record stored. A stored record that does not read is the workspace's
// error and stays as it is.
core::Result<tutorial::Progress, CommandError> change_tutorial_progress(
    const workspace::Workspace& ws, const std::function<void(tutorial::Progress&)>& change);

tutorial::TutorialView merge_tutorial(const tutorial::TutorialData& doc, const tutorial::Progress& progress);
tutorial::TutorialView tutorial_with_progress(const workspace::Workspace& ws);
core::Result<tutorial::LessonView, CommandError> tutorial_lesson(const workspace::Workspace& ws, std::string_view id);
void mark_lesson(tutorial::Progress& progress, std::string_view id, std::size_t step_count,
                 std::optional<std::uint32_t> step, std::optional<bool> done);
std::optional<tutorial::WhatsNewView> whats_new_for_version(const workspace::Workspace& ws, std::string_view version);

}  // namespace studio
