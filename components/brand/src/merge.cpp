/*
 * Three-way merge of JSON: two edited copies, ours and theirs, are combined with the help of the
 * ancestor both started from. merge_brand_book settles the cases where one side is unchanged and
 * sends two arrays or two objects to the helpers. merge_objects calls it again for each name both
 * sides hold, so the merge descends member by member. Where both sides changed a value that cannot
 * be merged further, ours wins.
 */
#include "brand/merge.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_set>

namespace brand {
namespace {

using json = nlohmann::json;

const std::string* string_id(const json& v) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find("id");
  return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Ours' entries, then theirs' entries that match none already in the result.
json merge_arrays(const json& ours, const json& theirs) {
  // Ours is copied whole, so its own duplicates stay; where both sides hold the same id, ours'
  // version of the entry is kept.
  json out = ours;
  std::unordered_set<std::string> ids;
  std::set<json> plain;  // entries without a string id, matched by value
  for (const json& e : ours) {
    if (const std::string* id = string_id(e)) ids.insert(*id);
    else plain.insert(e);
  }
  for (const json& e : theirs) {
    const std::string* id = string_id(e);
    const bool fresh = id ? ids.insert(*id).second : plain.insert(e).second;
    if (fresh) out.push_back(e);
  }
  return out;
}

json merge_objects(const json& ancestor, const json& ours, const json& theirs) {
  // Stands in as the ancestor of a member that has none.
  static const json kNull;
  const bool has_ancestor = ancestor.is_object();
  auto base_of = [&](const std::string& name) -> const json* {
    if (!has_ancestor) return nullptr;
    const auto it = ancestor.find(name);
    return it == ancestor.end() ? nullptr : &*it;
  };
  json out = json::object();
  for (const auto& [name, mine] : ours.items()) {
    const json* base = base_of(name);
    const auto other = theirs.find(name);
    if (other != theirs.end()) {
      out[name] = merge_brand_book(base ? *base : kNull, mine, *other);
    } else if (!(base && *base == mine)) {
      out[name] = mine;  // theirs deleted a member that ours changed, or ours added it
    }
  }
  for (const auto& [name, yours] : theirs.items()) {
    if (ours.contains(name)) continue;
    const json* base = base_of(name);
    // With an ancestor value of 1, a 1 in theirs means ours deleted the member, so it stays out; a
    // 2 means theirs changed it, so it is kept.
    if (!(base && *base == yours)) out[name] = yours;
  }
  return out;
}

}  // namespace

json merge_brand_book(const json& ancestor, const json& ours, const json& theirs) {
  if (ours == theirs) return ours;
  if (ours == ancestor) return theirs;
  if (theirs == ancestor) return ours;
  if (ours.is_array() && theirs.is_array()) return merge_arrays(ours, theirs);
  if (ours.is_object() && theirs.is_object()) return merge_objects(ancestor, ours, theirs);
  return ours;
}

}  // namespace brand
