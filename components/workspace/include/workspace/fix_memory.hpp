#pragma once
// Fix memory: the lessons of the photo studio's picture fixes (flaw, cause, remake action, prompt
// change and verdict), searched by full text before a new fix and exchanged with the cloud.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.hpp"

namespace workspace {

struct FixMemoryFields {
  std::string model_family;
  std::string cause;
  std::string action;
  std::string flaw;
  std::string prompt_before;
  std::string prompt_after;
  std::string outcome;
};

struct FixMemoryEntry {
  std::string id;
  std::string scope_key;
  std::string model_family;
  std::string cause;
  std::string action;
  std::string flaw;
  std::string prompt_before;
  std::string prompt_after;
  std::string outcome;
  std::string origin;
  std::int64_t created_at = 0;
};

// Newest first, at most min(limit, 200).
WsResult<std::vector<FixMemoryEntry>> list_fix_memory(const Workspace& ws,
                                                                          std::string_view scope_key,
                                                                          std::uint32_t limit);

// Of the scope's min(limit, 2000) newest lessons, the local ones with a verdict, in that order.
WsResult<std::vector<FixMemoryEntry>> list_fix_memory_for_upload(const Workspace& ws,
                                                                                     std::string_view scope_key,
                                                                                     std::uint32_t limit);

// Stores a new lesson or replaces the texts of the scope's lesson with that id. False when the
// lesson is not valid (nothing written).
WsResult<bool> save_fix_memory(const Workspace& ws, std::string_view scope_key,
                                                   std::string_view id, const FixMemoryFields& fields);

// Lessons matching `query` in full-text rank order, at most `limit` (1..5); a non-empty model
// family or cause skips lessons that name a different one.
WsResult<std::vector<FixMemoryEntry>> search_fix_memory(
    const Workspace& ws, std::string_view scope_key, std::string_view query, std::string_view model_family,
    std::string_view cause, std::uint32_t limit);

// Stores a lesson received from the cloud with origin "synced" and the cloud's time, in one
// IMMEDIATE transaction. False when the scope holds a local lesson with that id or the lesson is
// not valid.
WsResult<bool> store_synced_fix_memory(const Workspace& ws, std::string_view scope_key,
                                                           std::string_view id, const FixMemoryFields& fields,
                                                           std::int64_t created_at);

}  // namespace workspace
