/*
 * Derives the signed-in identity from the stored account or a service answer, giving none or an
 * empty account instead of an error.
 */
#include "context/common/signed_in.hpp"

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "workspace/settings.hpp"

namespace studio {

std::optional<std::string> signed_in_account(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<SignedInAccount>(ws, kAccountKey);
  if (!stored || !*stored) return std::nullopt;
  const std::string_view name = core::trim_white_space((*stored)->username);
  // The check follows the trim, so a name of blanks counts as nobody signed in.
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

SignedInAccount account_from_me_answer(const nlohmann::json& answer) {
  return pjson::from_answer<SignedInAccount>(answer).value_or(SignedInAccount{});
}

}  // namespace studio
