#pragma once
// The JSON documents compiled into the program, each the text of its file under records/. They
// never change at run time; every use parses its text anew.

#include <string_view>

namespace studio {

std::string_view onboarding_contract_text();  // "pelmora.onboarding/1"
std::string_view tutorial_text();             // "pelmora.tutorial/1"
std::string_view whats_new_text();            // "pelmora.whats-new/1"
std::string_view setup_checklist_text();      // "pelmora.studio-setup/3"

}  // namespace studio
