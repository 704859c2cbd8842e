#pragma once
// What the studio learns from the captions it writes: every caption a model wrote goes into the
// writing log as a pending suggestion; asking again on the same subject within the hour drops the
// earlier one; queuing a post matches its final caption with the suggestion it came from and marks
// it approved or edited. The outcomes become brand-memory examples, and the edits of the last 30
// days become proposed rules for the brand book. None of these fails towards its caller.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "records/copy_records.hpp"
#include "records/signin.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// "s" and the lower-case hex (no padding) 64-bit FNV-1a hash of the text's words, each folded for
// matching and followed by one space byte: the same words in the same order give the same key.
std::string caption_fingerprint(std::string_view text);

// Logs a generated caption as pending in the person's own scope, first dropping the pending
// suggestions of the last hour with the same network, format and subject key (each dropped one is
// remembered as a "rejected_caption").
void record_caption_draft(const workspace::Workspace& ws, std::string_view network, std::string_view format,
                          std::string_view subject_key, std::string_view generated);

// Matches a queued caption with the pending suggestion of the last day it came from (same network,
// similar words) and records what the person did with it.
void learn_caption_outcome(const workspace::Workspace& ws, std::string_view network, std::string_view format,
                           std::string_view caption);

// ---- the caption writer's prompt and answer

// What a format allows a caption: the hook (the row's fold when 1 to 124, else 125), the hashtags
// (its cap up to 15; 8 when it has none) and the body's window of characters, none without a
// caption limit.
struct CaptionLimits {
  std::uint32_t hook = 125;
  std::uint32_t hashtag_room = 8;
  std::optional<std::array<std::uint32_t, 2>> body;
};
CaptionLimits caption_limits(const brand::PlatformFormat& row);

struct CaptionPrompt {
  std::string system;
  std::string user;
};
// The writer's fixed rules, the brand's voice, the goal, the shape and limits of each variant and
// the answer's form; the user message names the format and quotes the brief.
CaptionPrompt caption_writer_prompt(const Brand& brand, const brand::PlatformFormat& row, std::string_view brief,
                                    const std::optional<std::string>& goal, const std::vector<std::string>& keywords);

struct ParsedCaption {
  std::string keyword;
  std::string alt_text;
  std::vector<CaptionVariant> variants;
  std::vector<CaptionSeo> seo;
};
// The first three variants of the answer's JSON object (its first "{" to its last "}") made into
// finished captions; none when it does not read or no variant has a hook.
std::optional<ParsedCaption> parse_caption_answer(std::string_view answer, const brand::PlatformFormat& row,
                                                  const std::optional<std::string>& first_keyword);
// What a parsed answer got wrong, one English line each, for the corrective request.
std::vector<std::string> caption_seo_issues(const ParsedCaption& parsed);

// The words joined by single spaces.
std::string collapse_spaces(std::string_view text);
// At most 5 keywords with collapsed spaces, cut to 40 characters, empty ones and repeats dropped.
std::vector<std::string> caption_keywords(const std::vector<std::string>& keywords);
// A hashtag's body: "#" signs in front dropped, white space turned into "_", then only letters,
// digits, "_" and U+200C kept.
std::string clean_hashtag_body(std::string_view tag);
// Each text written as «text».
std::vector<std::string> format_guillemet_list(const std::vector<std::string>& items);

}  // namespace studio
