/*
 * Checks, stores and reports the answers to the questions of an embedded contract, with one
 * settings record per scope, person or brand. Answers given here enter through
 * apply_onboarding_answer and the team's through apply_team_onboarding_record; both normalise with
 * validate_onboarding_answer, write through change_answers and only then note brand facts. The
 * progress view, the assistant's summary and the outgoing team record all read through
 * load_onboarding_answers. Question ids tie these together, so a stored answer whose id leaves the
 * contract no longer shows up in them.
 */
#include "context/signin/onboarding.hpp"

#include <algorithm>
#include <cstdlib>

#include "context/common/access.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "context/common/signed_in.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "lib/errors/workspace.hpp"
#include "records/embedded_documents.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using onboarding::OnboardingAnswers;
using onboarding::Question;

constexpr std::size_t kTextDefaultMax = 300;
constexpr std::size_t kUrlDefaultMax = 400;
constexpr std::size_t kSuggestChars = 280;
constexpr std::size_t kAudienceChars = 600;
constexpr std::size_t kFactChars = 380;

// The pointer leads into the caller's vector, which must outlive it and not be resized meanwhile.
const Question* find_question(const std::vector<Question>& questions, std::string_view id) {
  const auto it = std::find_if(questions.begin(), questions.end(), [&](const Question& q) { return q.id == id; });
  return it == questions.end() ? nullptr : &*it;
}

// A scope other than "person" counts as the brand's, so each question belongs to exactly one of
// the two records.
std::string_view scope_of(const Question& q) { return q.scope == "person" ? "person" : "brand"; }

// A zero or negative maximum means the fallback; cast directly, -1 would become a huge limit.
std::size_t limit_of(const Question& q, std::size_t fallback) {
  return q.max && *q.max > 0 ? static_cast<std::size_t>(*q.max) : fallback;
}

// Limits count Unicode scalars, not bytes, so Persian text gets as much room as Latin text.
bool in_limit(std::string_view text, std::size_t limit) { return core::scalar_count(text) <= limit; }

// The newline is the one control character let through, so answers of several lines are possible.
// Callers trim first, which makes an answer of blanks empty and thus refused.
std::optional<std::string> valid_text(std::string_view text, std::size_t limit) {
  if (text.empty() || !in_limit(text, limit)) return std::nullopt;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if (c != '\n' && core::is_control(c)) return std::nullopt;
  }
  return std::string(text);
}

std::optional<std::string> valid_url(std::string_view text, std::size_t limit) {
  if (text.empty() || !in_limit(text, limit)) return std::nullopt;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if (core::is_control(c) || core::is_white_space(c)) return std::nullopt;
  }
  std::string url = text.find("://") == std::string_view::npos ? "https://" + std::string(text) : std::string(text);
  std::string_view rest;
  if (url.starts_with("https://")) rest = std::string_view(url).substr(8);
  else if (url.starts_with("http://")) rest = std::string_view(url).substr(7);
  else return std::nullopt;
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.find('.') == std::string_view::npos || host.front() == '.' || host.back() == '.') return std::nullopt;
  return url;
}

std::optional<OnboardingAnswers> read_answers(std::string_view text) {
  auto value = pjson::from_text<OnboardingAnswers>(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Reads, changes and stores one scope's record under the settings lock, so that two changes at
// once both stay. A stored value that does not read is the workspace's error and stays as it is
// (the answers read from it count as none).
template <class F>
core::Result<void, CommandError> change_answers(const workspace::Workspace& ws, const std::string& key, F&& change) {
  auto done = workspace::update_setting<OnboardingAnswers>(ws, key, [&](std::optional<OnboardingAnswers> stored) {
    // The first answer of a scope starts from an empty record.
    OnboardingAnswers record = std::move(stored).value_or(OnboardingAnswers{});
    change(record);
    return record;
  });
  if (!done) return refusal(workspace_error_to_ipc(done.error()));
  return {};
}

// A folder answer is a path on this PC, so it is neither sent to the team nor accepted from it.
bool shared_with_team(const Question& q, std::string_view scope) { return scope_of(q) == scope && q.kind != "folder"; }

}  // namespace

// Parses the contract on each call and gives the caller its own copy. The text is built into the
// program, so a parse failure can't be mended at run time and ends the process.
std::vector<Question> onboarding_questions() {
  auto contract = pjson::from_text<onboarding::OnboardingContract>(onboarding_contract_text());
  if (!contract) {
    core::log::error("studio_lib::commands::onboarding", "the onboarding contract does not read: {}",
                     contract.error().text());
    std::abort();
  }
  return std::move(contract->questions);
}

// Blank pieces are passed over: "a, ,b" gives "a", then "b", then nothing. The last piece has no
// comma after it, so done_ is set before that piece is returned. The views point into the text
// being split, which must stay alive while they are used.
std::optional<std::string_view> AnswerItems::next() {
  while (!done_) {
    const auto comma = rest_.find(',');
    std::string_view piece = rest_.substr(0, comma);
    if (comma == std::string_view::npos) done_ = true;
    else rest_.remove_prefix(comma + 1);
    piece = core::trim_white_space(piece);
    if (!piece.empty()) return piece;
  }
  return std::nullopt;
}

std::optional<std::string_view> list_answer_items(AnswerItems& items) { return items.next(); }

std::vector<std::string> answer_pieces(std::string_view answer) {
  std::vector<std::string> out;
  AnswerItems items(answer);
  while (auto piece = items.next()) out.emplace_back(*piece);
  return out;
}

// One unknown piece refuses the whole answer, as does an empty list. The result follows the order
// of the options and drops duplicates: with options a, b, c the pieces c, a, c give a, c. The same
// choice is therefore stored the same way, however it was typed.
std::optional<std::vector<std::string>> picked_option_ids(const std::vector<onboarding::Choice>& options,
                                                          const std::vector<std::string>& pieces) {
  if (pieces.empty()) return std::nullopt;
  for (const auto& piece : pieces) {
    if (std::none_of(options.begin(), options.end(), [&](const auto& o) { return o.id == piece; })) return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& option : options) {
    if (std::find(pieces.begin(), pieces.end(), option.id) != pieces.end()) out.push_back(option.id);
  }
  return out;
}

// Expects ids as validation stores them, joined by commas without blanks; pieces aren't trimmed
// here, and unknown ones are left out. Titles come in the order of the value.
std::vector<std::string> chosen_option_titles(const Question& question, std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // start may equal the size, as after the comma of "a,"; the last piece is then empty, matches no
  // id and ends the loop.
  while (start <= value.size()) {
    const auto comma = value.find(',', start);
    const std::string_view piece = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    for (const auto& option : question.options) {
      if (option.id == piece) {
        out.push_back(option.title_fa);
        break;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Ids that the contract doesn't know, that belong to the other scope or that ask for a folder are
// dropped.
std::vector<std::string> syncable_skipped(const std::vector<Question>& questions, std::string_view scope,
                                          const std::vector<std::string>& skipped) {
  std::vector<std::string> out;
  for (const auto& id : skipped) {
    const Question* q = find_question(questions, id);
    if (q != nullptr && shared_with_team(*q, scope)) out.push_back(id);
  }
  return out;
}

// The scope key is part of the name, so changing the brand or the person changes the record in
// use. Without such a scope the call fails instead of falling back to a shared record.
core::Result<std::string, CommandError> onboarding_store_key(const workspace::Workspace& ws, std::string_view scope) {
  if (scope == "person") {
    auto key = personal_scope_key(ws);
    if (!key) return refusal(key.error());
    return "onboarding:person:" + *key;
  }
  auto key = current_brand_scope(ws);
  if (!key) return refusal(key.error());
  return "onboarding:brand:" + *key;
}

// For reading, a missing scope, a missing record and an unreadable one all look like no answers.
// Callers that must tell them apart need the store key or change_answers.
OnboardingAnswers load_onboarding_answers(const workspace::Workspace& ws, std::string_view scope) {
  auto key = onboarding_store_key(ws, scope);
  if (!key) return {};
  auto text = workspace::get_setting_text(ws, *key);
  if (!text || !*text) return {};
  return read_answers(**text).value_or(OnboardingAnswers{});
}

// Returns the form to store, or nothing when the answer is refused. UTF-8 is checked before the
// text is walked scalar by scalar. A kind not handled here is refused.
std::optional<std::string> validate_onboarding_answer(const workspace::Workspace& ws, const Question& question,
                                                      std::string_view answer) {
  if (!core::is_valid_utf8(answer)) return std::nullopt;
  const std::string_view trimmed = core::trim_white_space(answer);
  if (question.kind == "text") return valid_text(trimmed, limit_of(question, kTextDefaultMax));
  if (question.kind == "choice") {
    for (const auto& option : question.options) {
      if (option.id == trimmed) return option.id;
    }
    return std::nullopt;
  }
  if (question.kind == "multi") {
    auto ids = picked_option_ids(question.options, answer_pieces(trimmed));
    if (!ids) return std::nullopt;
    std::string joined;
    for (const auto& id : *ids) {
      if (!joined.empty()) joined += ',';
      joined += id;
    }
    return joined;
  }
  if (question.kind == "url") return valid_url(trimmed, limit_of(question, kUrlDefaultMax));
  if (question.kind == "folder") {
    // Only a folder the workspace already allows is accepted, and a failed lookup counts as not
    // allowed. Answering never grants access to a folder.
    auto allowed = workspace::is_folder_allowed(ws, trimmed);
    if (!allowed || !*allowed) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

// Kinds without options are shown as stored; the others show the option titles in place of ids.
std::string answer_display_text(const Question& question, std::string_view answer) {
  if (question.kind != "choice" && question.kind != "multi") return std::string(answer);
  std::string out;
  for (const auto& title : chosen_option_titles(question, answer)) {
    if (!out.empty()) out += "، ";
    out += title;
  }
  return out;
}

// Offers text from the brand book for three brand questions; the result is empty for the rest.
std::string suggest_onboarding_answer(const workspace::Workspace& ws, const Question& question) {
  if (scope_of(question) != "brand") return {};
  auto scope = current_brand_scope(ws);
  if (!scope) return {};
  const brand::BrandBook book = brand_book_or_default(ws, *scope);
  // Points into `book`, so the book has to stay in scope until validation has made its own copy.
  std::string_view candidate;
  bool cut = false;
  if (question.id == "business") {
    candidate = book.voice.persona;
    cut = true;
  } else if (question.id == "audience") {
    candidate = book.audience.summary;
    cut = true;
  } else if (question.id == "website") {
    // The website isn't cut, since a shortened address would lead elsewhere.
    candidate = book.commerce.contact.website;
  } else {
    return {};
  }
  candidate = core::trim_white_space(candidate);
  if (cut) candidate = core::truncate_scalars(candidate, kSuggestChars);
  // A suggestion must itself pass as an answer. If the question allows 200 characters and the
  // persona has 250, cutting to 280 changes nothing and the suggestion is empty.
  return validate_onboarding_answer(ws, question, candidate).value_or(std::string());
}

core::Result<void, CommandError> remember_onboarding_fact(const workspace::Workspace& ws, const Question& question,
                                                          std::string_view answer) {
  // Addresses, folders and personal answers are left out of the brand's memory, and that counts as
  // success.
  if (question.scope != "brand" || (question.kind != "choice" && question.kind != "multi" && question.kind != "text"))
    return {};
  auto scope = current_brand_scope(ws);
  if (!scope) return refusal(scope.error());
  workspace::BrandFact fact;
  fact.kind = "decision";
  fact.tag = "onboarding";
  const std::string display = answer_display_text(question, answer);
  fact.text = question.title_fa + " \u2190 " + std::string(core::truncate_scalars(display, kFactChars));
  // The key holds the question and not the answer, so a changed answer carries the same key as the
  // one before it.
  fact.dedupe = "onboarding:" + question.id;
  (void)workspace::remember_brand_fact(ws, *scope, fact);
  return {};
}

// True means that the brand book was changed as well; false still means that the answer or the
// skip was stored.
core::Result<bool, CommandError> apply_onboarding_answer(const workspace::Workspace& ws, std::string_view id,
                                                         const std::optional<std::string>& answer) {
  const auto questions = onboarding_questions();
  const Question* question = find_question(questions, id);
  if (question == nullptr) return refusal(CommandError::OnboardingUnknown);
  auto key = onboarding_store_key(ws, scope_of(*question));
  if (!key) return refusal(key.error());

  // No answer means the question is skipped: its old value goes, and its id is listed once.
  if (!answer) {
    auto stored = change_answers(ws, *key, [&](OnboardingAnswers& record) {
      record.values.erase(question->id);
      if (std::find(record.skipped.begin(), record.skipped.end(), question->id) == record.skipped.end())
        record.skipped.push_back(question->id);
    });
    if (!stored) return refusal(stored.error());
    return false;
  }

  auto normalised = validate_onboarding_answer(ws, *question, *answer);
  if (!normalised) return refusal(CommandError::OnboardingInvalid);
  auto stored = change_answers(ws, *key, [&](OnboardingAnswers& record) {
    record.values[question->id] = *normalised;
    // Answering takes back an earlier skip, so that here an id is never left in both places.
    std::erase(record.skipped, question->id);
  });
  if (!stored) return refusal(stored.error());
  if (auto remembered = remember_onboarding_fact(ws, *question, *normalised); !remembered)
    return refusal(remembered.error());

  // The audience answer also seeds the brand book, but only for a person who may edit it.
  if (question->id != "audience" || !has_permission(ws, kBrandBookEdit)) return false;
  auto scope = current_brand_scope(ws);
  if (!scope) return refusal(scope.error());
  auto view = brand_book_view(ws);
  if (!view) return refusal(view.error());
  // A summary already written in the book is never replaced by an answer.
  if (!core::trim_white_space(view->book.audience.summary).empty()) return false;
  brand::BrandBook book = view->book;
  book.audience.summary =
      std::string(core::truncate_scalars(answer_display_text(*question, *normalised), kAudienceChars));
  // Commits against the revision just read. A refused commit gives false and not an error, because
  // the answer itself is already stored.
  return commit_brand_book(ws, *scope, book, static_cast<std::int64_t>(view->revision)).has_value();
}

onboarding::OnboardingProgress onboarding_progress(const workspace::Workspace& ws) {
  const auto questions = onboarding_questions();
  const OnboardingAnswers brand = load_onboarding_answers(ws, "brand");
  const OnboardingAnswers person = load_onboarding_answers(ws, "person");
  onboarding::OnboardingProgress out;
  for (const auto& q : questions) {
    const OnboardingAnswers& record = scope_of(q) == "person" ? person : brand;
    onboarding::QuestionView view{q.id, q.scope, q.kind, q.title_fa, q.hint_fa, q.options, q.max.value_or(0), {}, {}, {}};
    // The value is looked at first, so a question both answered and skipped counts as answered. An
    // empty stored value doesn't count as an answer.
    if (const auto it = record.values.find(q.id); it != record.values.end() && !it->second.empty()) {
      view.state = "answered";
      view.answer = it->second;
      ++out.answered;
    } else if (std::find(record.skipped.begin(), record.skipped.end(), q.id) != record.skipped.end()) {
      view.state = "skipped";
      ++out.skipped;
    } else {
      view.state = "open";
      view.suggest = suggest_onboarding_answer(ws, q);
      ++out.open;
    }
    out.questions.push_back(std::move(view));
  }
  // Each question adds to exactly one counter, so answered, skipped and open add up to this.
  out.total = questions.size();
  if (out.open > 0) {
    if (auto key = personal_scope_key(ws)) {
      auto offered = workspace::get_setting_text(ws, "onboarding:offered:" + *key);
      // A marker that is missing, can't be read or holds other text counts as not yet offered. It
      // is looked up only while questions are open.
      const bool marked = offered && *offered && core::trim_white_space(**offered) == "true";
      out.offer = !marked;
    }
  }
  return out;
}

nlohmann::json onboarding_for_assistant(const workspace::Workspace& ws) {
  const auto progress = onboarding_progress(ws);
  nlohmann::json about = nlohmann::json::object();
  nlohmann::json profile = nlohmann::json::object();
  const auto questions = onboarding_questions();
  for (const auto& view : progress.questions) {
    if (view.state != "answered") continue;
    const Question* q = find_question(questions, view.id);
    if (q == nullptr) continue;
    const std::string display = answer_display_text(*q, view.answer);
    if (scope_of(*q) == "person") about[q->id] = display;
    else if (q->kind != "folder") profile[q->id] = display;
  }
  // "unanswered" counts open questions only; skipped ones aren't in it, so the assistant has no
  // cause to raise them again.
  return nlohmann::json{{"about_user", std::move(about)}, {"brand_profile", std::move(profile)},
                        {"unanswered", progress.open}};
}

core::Result<void, CommandError> mark_onboarding_offered(const workspace::Workspace& ws) {
  auto key = personal_scope_key(ws);
  // Without a personal scope there is nobody to mark, and that is no failure.
  if (!key) return {};
  if (auto stored = workspace::set_setting(ws, "onboarding:offered:" + *key, true); !stored)
    return refusal(workspace_error_to_ipc(stored.error()));
  return {};
}

std::vector<std::pair<std::string, nlohmann::json>> onboarding_team_record(const workspace::Workspace& ws) {
  const auto questions = onboarding_questions();
  std::vector<std::pair<std::string, std::string>> candidates{{"brand", "brand"}};
  // The person's record carries the account in its id, which lets the receiving side tell whose it
  // is. Signed out, only the brand's record is made.
  if (auto account = signed_in_account(ws)) candidates.emplace_back("person-" + *account, "person");
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (const auto& [id, scope] : candidates) {
    const OnboardingAnswers record = load_onboarding_answers(ws, scope);
    nlohmann::json answers = nlohmann::json::object();
    for (const auto& [qid, value] : record.values) {
      const Question* q = find_question(questions, qid);
      if (q != nullptr && shared_with_team(*q, scope)) answers[qid] = value;
    }
    const auto skipped = syncable_skipped(questions, scope, record.skipped);
    // A scope with nothing to share yields no record at all, not an empty one.
    if (answers.empty() && skipped.empty()) continue;
    out.emplace_back(id, nlohmann::json{{"answers", std::move(answers)}, {"skipped", skipped}});
  }
  return out;
}

bool apply_team_onboarding_record(const workspace::Workspace& ws, std::string_view id, const nlohmann::json& document) {
  std::string scope;
  if (id == "brand") {
    scope = "brand";
  } else {
    const auto account = signed_in_account(ws);
    // A record of another person is refused, so a teammate's answers never land in this person's
    // record.
    if (!account || id != "person-" + *account) return false;
    scope = "person";
  }
  if (!document.is_object()) return false;
  const auto answers = document.find("answers");
  if (answers == document.end() || !answers->is_object()) return false;
  auto key = onboarding_store_key(ws, scope);
  if (!key) return false;

  const auto questions = onboarding_questions();
  // Keeps pointers into `questions`, which therefore must live until the facts are noted at the
  // end.
  std::vector<std::pair<const Question*, std::string>> noted;
  auto stored = change_answers(ws, *key, [&](OnboardingAnswers& record) {
    // Starts the list afresh whenever the change runs, so a repeated run would not note a fact
    // twice.
    noted.clear();
    for (const auto& q : questions) {
      if (!shared_with_team(q, scope)) continue;
      const auto it = answers->find(q.id);
      if (it == answers->end() || !it->is_string()) continue;
      auto value = validate_onboarding_answer(ws, q, it->get_ref<const std::string&>());
      // Team values pass the same checks as typed ones. An invalid or absent value leaves the
      // local answer as it is, so the team's record adds and replaces but never erases.
      if (!value) continue;
      record.values[q.id] = *value;
      noted.emplace_back(&q, *value);
    }
    const auto skipped = document.find("skipped");
    // Answers merged above are kept even when the document has no list of skipped questions.
    if (skipped == document.end() || !skipped->is_array()) return;
    for (const auto& entry : *skipped) {
      if (!entry.is_string()) continue;
      const std::string& sid = entry.get_ref<const std::string&>();
      const Question* q = find_question(questions, sid);
      // Skips are merged after the answers, so an answer from either side wins over a skip.
      if (q == nullptr || !shared_with_team(*q, scope) || record.values.contains(sid)) continue;
      if (std::find(record.skipped.begin(), record.skipped.end(), sid) == record.skipped.end())
        record.skipped.push_back(sid);
    }
  });
  if (!stored) return false;
  // Facts are noted only once the record is stored; a failure here doesn't change the result.
  for (const auto& [q, value] : noted) (void)remember_onboarding_fact(ws, *q, value);
  return true;
}

}  // namespace studio
