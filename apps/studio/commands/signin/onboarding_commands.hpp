#pragma once
// The onboarding commands: the questions with their answers, the offer mark, skipping a question
// and storing an answer (which may fill the brand book's empty audience summary).

#include <string>

#include "context/signin/onboarding.hpp"
#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

onboarding::OnboardingProgress onboarding_view(workspace::Workspace& ws);
core::Result<void, CommandError> onboarding_offered(workspace::Workspace& ws);
core::Result<onboarding::OnboardingProgress, CommandError> onboarding_skip(AppHandle& app, const std::string& id,
                                                                           workspace::Workspace& ws);
core::Result<onboarding::OnboardingProgress, CommandError> onboarding_answer(AppHandle& app, const std::string& id,
                                                                             const std::string& value,
                                                                             workspace::Workspace& ws);

void register_onboarding_commands(CommandTable& t);

}  // namespace studio
