#pragma once
// The three-way merge of brand book bodies for the cloud sync, over JSON values, so that members a
// newer version of the book adds pass through unchanged.

#include <nlohmann/json_fwd.hpp>

namespace brand {

// Merges `ours` (the local body) and `theirs` (the cloud's) against `ancestor` (the body last
// synced; null when never synced). A side equal to the ancestor yields to the other; when both
// changed, plain values keep ours, arrays keep ours followed by theirs' entries that ours lacks
// (entries with the same string "id", else equal entries, are the same entry), and objects merge
// member by member, dropping a member that one side deleted while the other left it unchanged.
// Never fails; recurses only as deep as its inputs.
nlohmann::json merge_brand_book(const nlohmann::json& ancestor, const nlohmann::json& ours, const nlohmann::json& theirs);

}  // namespace brand
