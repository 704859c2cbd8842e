/*
 * Writes captions with a language model, checks typed ones, and keeps the key of the model
 * endpoint named in the settings. write_caption validates the request before it calls the model,
 * parses and checks the answer, asks for at most one correction, and logs the first variant or the
 * raw text as a draft before returning. Format and policy findings come from brand::check_caption
 * and book findings from check_text_against_book; the two are joined just for the result. The key
 * commands derive the stored key's name from the endpoint setting, so changing that setting
 * changes which key they touch.
 */
#include "context/posts/caption_writer.hpp"

#include <algorithm>

#include "brand/caption.hpp"
#include "context/common/session.hpp"
#include "context/common/model_endpoint.hpp"
#include "context/posts/caption_pro.hpp"
#include "context/common/settings.hpp"
#include "context/brand/brand_book.hpp"
#include "core/text.hpp"
#include "models/endpoint.hpp"
#include "models/routes.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

// Counted in Unicode scalars rather than bytes, so a Persian brief gets the same room as an
// English one.
constexpr std::size_t kMaxBriefChars = 600;
constexpr std::size_t kMaxKeyChars = 4096;
constexpr float kCaptionTemperature = 0.7f;

auto refuse(Ipc code) { return core::unexpected(CommandError(code)); }

// Each variant's format and policy issues followed by the brand book's.
std::vector<TextIssue> caption_issues(const workspace::Workspace& ws, const Brand& brand,
                                      const brand::PlatformFormat& row, std::string_view text,
                                      std::string_view brief) {
  // A brand without a policy is passed as null and the check still runs. The brand book's findings
  // are appended after these.
  std::vector<TextIssue> issues = brand::check_caption(brand.policy ? &*brand.policy : nullptr, row, text);
  for (TextIssue& i : check_text_against_book(ws, text, brief)) issues.push_back(std::move(i));
  return issues;
}

nlohmann::json message(std::string_view role, std::string_view content) {
  return nlohmann::json{{"role", role}, {"content", content}};
}

// Nonempty, with no white space and no control character.
bool is_key_text(std::string_view key) {
  if (key.empty() || core::scalar_count(key) > kMaxKeyChars) return false;
  for (std::size_t pos = 0; pos < key.size();) {
    // next_scalar moves pos past what it reads, so the loop has no step of its own. White space at
    // the ends is gone before set_model_key calls this; a space or line break left inside refuses
    // the key.
    const char32_t c = core::next_scalar(key, pos);
    if (core::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

core::Result<GeneratedCaption, CommandError> write_caption(const workspace::Workspace& ws, const Secrets& secrets,
                                                           models::RoutingHost& host,
                                                           const GenerateCaptionRequest& request) {
  // Trimming comes first, so a brief of blanks counts as missing and surrounding space does not
  // use up the 600 characters.
  const std::string brief(core::trim_white_space(request.brief));
  if (brief.empty()) return refuse(Ipc::BriefRequired);
  if (core::scalar_count(brief) > kMaxBriefChars)
    return core::unexpected(CommandError::with_params(Ipc::BriefTooLong, {static_cast<std::uint32_t>(kMaxBriefChars)}));
  auto brand = PELMORA_TRY(find_saved_brand(ws, request.brand_id));
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, request.network, request.format);
  if (!row) return refuse(Ipc::FormatUnknown);
  if (!brand::format_allows_caption(*row)) return refuse(Ipc::CaptionNotAllowed);
  const std::vector<std::string> keywords = caption_keywords(request.keywords);
  CaptionPrompt prompt = caption_writer_prompt(brand, *row, brief, request.goal, keywords);
  prompt.system += brand_writing_context(ws, brand::PromptPurpose::Caption, request.format, brief);
  nlohmann::json conversation = nlohmann::json::array({message("system", prompt.system), message("user", prompt.user)});

  auto answer = models::llm_text_call(secrets, ws, host, conversation, kCaptionTemperature, models::Task::write, true, true);
  if (!answer) return core::unexpected(answer.error());
  const std::optional<std::string> first_keyword =
      keywords.empty() ? std::nullopt : std::optional<std::string>(keywords.front());
  // An empty result is not an error here: the raw answer is then checked against the book and can
  // still become the caption.
  std::optional<ParsedCaption> parsed = parse_caption_answer(*answer, *row, first_keyword);

  std::vector<std::string> problems;
  if (parsed) {
    problems = caption_seo_issues(*parsed);
    // Variants are numbered from 1 in the correction: index 0 is reported to the model as "variant
    // 1".
    for (std::size_t i = 0; i < parsed->variants.size(); ++i) {
      const auto found = check_text_against_book(ws, parsed->variants[i].text, brief);
      if (!found.empty())
        problems.push_back("variant " + std::to_string(i + 1) + ": " + brand_rules_broken_message(found));
    }
  } else if (const auto found = check_text_against_book(ws, *answer, brief); !found.empty()) {
    problems.push_back(brand_rules_broken_message(found));
  }
  // Only listed problems lead to a second request. An answer that does not parse but breaks no
  // book rule leaves the list empty and goes on as plain text.
  if (!problems.empty()) {
    std::string correction;
    for (const std::string& p : problems) correction += p + " ";
    correction += "Write the whole answer again as the same JSON object without these problems.";
    // The model's own answer goes back ahead of the correction, so the second request holds four
    // messages: system, user, assistant, user.
    conversation.push_back(message("assistant", *answer));
    conversation.push_back(message("user", correction));
    if (auto retry = models::llm_text_call(secrets, ws, host, conversation, kCaptionTemperature, models::Task::write,
                                           true, true)) {
      // Reached when the second call succeeds; if it fails, the first answer and its parse stay in
      // use. The new parse replaces the old one even when it is empty, so answer and parsed stay a
      // pair.
      answer = std::move(retry);
      parsed = parse_caption_answer(*answer, *row, first_keyword);
    }
  }

  GeneratedCaption out;
  if (parsed) {
    // The issues are computed from the final variants and must be gathered before the variants are
    // moved into the result below.
    for (const CaptionVariant& v : parsed->variants) out.variant_issues.push_back(caption_issues(ws, brand, *row, v.text, brief));
    // front() has an element here, because parse_caption_answer answers none when no variant has a
    // hook.
    out.text = parsed->variants.front().text;
    out.issues = out.variant_issues.front();
    out.variants = std::move(parsed->variants);
    out.seo = std::move(parsed->seo);
    out.alt_text = std::move(parsed->alt_text);
  } else {
    out.text = std::string(core::trim_white_space(*answer));
    out.issues = caption_issues(ws, brand, *row, out.text, brief);
  }
  // The trimmed brief is the subject key, so asking again with the same words finds the earlier
  // draft. Only the first variant's text is logged.
  record_caption_draft(ws, request.network, request.format, caption_fingerprint(brief), out.text);
  return out;
}

core::Result<GeneratedCaption, CommandError> generate_caption(workspace::Workspace& ws, Secrets& secrets,
                                                              models::RoutingHost& host,
                                                              GenerateCaptionRequest request) {
  return write_caption(ws, secrets, host, request);
}

core::Result<std::vector<TextIssue>, CommandError> check_post_caption(workspace::Workspace& ws, CaptionRequest request) {
  auto brand = PELMORA_TRY(find_saved_brand(ws, request.brand_id));
  const brand::FormatTable table = brand::platform_formats();
  const brand::PlatformFormat* row = brand::find_platform_format(table, request.network, request.format);
  if (!row) return refuse(Ipc::FormatUnknown);
  // Unlike caption_issues, this leaves out the brand book's findings.
  return brand::check_caption(brand.policy ? &*brand.policy : nullptr, *row, request.text);
}

brand::FormatTable get_platform_formats() { return brand::platform_formats(); }

core::Result<ModelKeyStatus, CommandError> set_model_key(workspace::Workspace& ws, Secrets& secrets, std::string key) {
  // Overwrites this function's own copy of the key; each return path below runs it first.
  const auto wipe = [&] { secret_store::wipe_secret(key); };
  if (!developer_mode()) {
    wipe();
    return refuse(Ipc::SettingsLocked);
  }
  auto endpoint = llm_endpoint_setting(ws);
  if (!endpoint) {
    wipe();
    return core::unexpected(endpoint.error());
  }
  // A view into key, not a copy, so the wipe has to wait until the key has been stored.
  const std::string_view trimmed = core::trim_white_space(key);
  // A key is kept only for an endpoint it would travel to safely (https, or http to this PC).
  const bool valid = is_key_text(trimmed) && (endpoint->starts_with("http://") || endpoint->starts_with("https://")) &&
                     models::normalize_model_endpoint(*endpoint).has_value();
  // The store is reached only for a valid key. Both outcomes are kept in flags so that the wipe
  // comes before either refusal is returned.
  const bool stored = valid && secrets.set(secret_store::model_key_name(*endpoint), trimmed).has_value();
  wipe();
  if (!valid) return refuse(Ipc::ModelKeyInvalid);
  if (!stored) return refuse(Ipc::SecretStore);
  return ModelKeyStatus{true, std::move(*endpoint)};
}

core::Result<ModelKeyStatus, CommandError> model_key_status(workspace::Workspace& ws, Secrets& secrets) {
  auto endpoint = PELMORA_TRY(llm_endpoint_setting(ws));
  auto key = secrets.get(secret_store::model_key_name(endpoint));
  if (!key) return refuse(Ipc::SecretStore);
  const bool saved = key->has_value();
  // Only the key's presence is reported, so the value just read is wiped at once.
  if (saved) secret_store::wipe_secret(**key);
  return ModelKeyStatus{saved, std::move(endpoint)};
}

core::Result<ModelKeyStatus, CommandError> clear_model_key(workspace::Workspace& ws, Secrets& secrets) {
  if (!developer_mode()) return refuse(Ipc::SettingsLocked);
  auto endpoint = PELMORA_TRY(llm_endpoint_setting(ws));
  if (!secrets.remove(secret_store::model_key_name(endpoint))) return refuse(Ipc::SecretStore);
  return ModelKeyStatus{false, std::move(endpoint)};
}

}  // namespace studio
