#pragma once
// Who is signed in: the stored account's user name, and the account of an "/api/me" answer.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The stored user name trimmed, none when absent, empty or unreadable.
std::optional<std::string> signed_in_account(const workspace::Workspace& ws);
// The account of an "/api/me" answer: `username` cut to 120 characters, `admin` for true or 1.
SignedInAccount account_from_me_answer(const nlohmann::json& answer);

}  // namespace studio
