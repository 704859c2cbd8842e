#pragma once
// What the studio learns from the captions it writes: every caption a model wrote goes into the
// writing log as a pending suggestion; asking again on the same subject within the hour drops the
// earlier one; queuing a post matches its final caption with the suggestion it came from and marks
// it approved or edited. The outcomes become brand-memory examples, and the edits of the last 30
// days become proposed rules for the brand book. None of these fails towards its caller.

#include <string>
#include <string_view>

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

}  // namespace studio
