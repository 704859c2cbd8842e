// The assistant's tool schemas and the page's declarations agree on every record they share: a
// record reached from a tool's arguments and from a command's arguments or reply is described by
// one declaration, and the tool's JSON Schema must say of it what that declaration says (members,
// their JSON types, which are required).
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/plan/tool_call.hpp"
#include "agent/registry/tools.hpp"
#include "contract/commands.hpp"
#include "contract/events.hpp"
#include "json/describe.hpp"
#include "json/engine.hpp"

namespace ts_fixture {

enum class Size { Small, Large };
// Holds each way a member can be absent that the walk must tell apart: id is required, count is an
// optional, size and tags fall back to a default. Only id may stand in a schema's required list.
struct Item {
  std::string id;
  std::optional<std::uint32_t> count;
  Size size = Size::Small;
  std::vector<std::string> tags;
};
// The outer record of the fixture. The test leaves it out of the shared set, so Item is found only
// by walking through it.
struct Order {
  std::vector<Item> items;
  std::string note;
};

}  // namespace ts_fixture

template <>
struct pjson::DescribeEnum<ts_fixture::Size> {
  static constexpr auto desc = pjson::enumeration<ts_fixture::Size>("Size", "small", "large");
};
template <>
struct pjson::Describe<ts_fixture::Item> {
  using T = ts_fixture::Item;
  static constexpr auto desc = pjson::record<T>("Item", pjson::Unknown::Skip, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::count>("count", pjson::optional),
                                                pjson::fld<&T::size>("size", pjson::defaulted),
                                                pjson::fld<&T::tags>("tags", pjson::defaulted));
};
template <>
struct pjson::Describe<ts_fixture::Order> {
  using T = ts_fixture::Order;
  static constexpr auto desc = pjson::record<T>("Order", pjson::Unknown::Skip, pjson::fld<&T::items>("items"),
                                                pjson::fld<&T::note>("note", pjson::defaulted));
};

namespace studio::contract {
namespace {

using pjson::detail::Absence;
using pjson::detail::FieldInfo;
using pjson::detail::Kind;
using pjson::detail::RecordInfo;
using pjson::detail::TypeFn;
using pjson::detail::TypeInfo;
using json = nlohmann::json;

// Every record, enumeration, variant and value read by a codec of its own reached from `t`.
void reach(const TypeInfo* t, std::set<const TypeInfo*>& out) {
  if (t == nullptr) return;
  switch (t->kind) {
    // Containers are not collected themselves, only what they hold: a list of Item yields Item.
    case Kind::Optional:
    case Kind::List:
    case Kind::Set:
    case Kind::FixedArray:
    case Kind::Map:
      reach(t->inner(), out);
      return;
    case Kind::Tuple:
      for (std::size_t i = 0; i < t->fixed_size; ++i) reach(t->elements[i](), out);
      return;
    case Kind::Record:
      // The insert comes before the walk into the members. A record that holds itself is met a
      // second time, the insert fails, and the recursion ends.
      if (!out.insert(t).second) return;
      for (std::size_t i = 0; i < t->record->count; ++i) reach(t->record->fields[i].type(), out);
      return;
    case Kind::Variant:
      if (!out.insert(t).second) return;
      // An alternative may carry no type, so the pointer is tested before it is called.
      for (std::size_t i = 0; i < t->variant->count; ++i)
        if (t->variant->alts[i].type != nullptr) reach(t->variant->alts[i].type(), out);
      return;
    case Kind::Enum:
    case Kind::Codec:
      out.insert(t);
      return;
    // Plain values such as strings and numbers are not collected, so they never count as shared.
    // They are checked only as members of a shared record.
    default:
      return;
  }
}

// Takes only the kinds that reach() collects: the default branch reads the codec, which a list or
// a plain value is not described by.
std::string name_of(const TypeInfo* t) {
  switch (t->kind) {
    case Kind::Record: return std::string(t->record->name);
    case Kind::Enum: return std::string(t->enumeration->name);
    case Kind::Variant: return std::string(t->variant->name);
    default: return "a value read by its own codec (" + std::string(t->codec->expected) + ")";
  }
}

// The members as written: a flattened member's members stand in its place.
void members(const RecordInfo& r, std::vector<const FieldInfo*>& out) {
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldInfo& f = r.fields[i];
    const TypeInfo* t = f.type();
    // Only a member that is itself a record is spread out, at any depth. A flattened member of
    // another kind, an optional record included, stays in the list as one member under its own
    // key.
    if ((f.markers & pjson::detail::kFlatten) && t->kind == Kind::Record) {
      members(*t->record, out);
    } else {
      out.push_back(&f);
    }
  }
}

// Peels nested optionals too. Whether null may stand is therefore not compared, only the type of
// the value when there is one.
const TypeInfo* unwrap(const TypeInfo* t) {
  while (t->kind == Kind::Optional) t = t->inner();
  return t;
}

// The JSON Schema type name of a value of `t`, or empty when any (or several) may stand.
std::string json_type(const TypeInfo* t) {
  switch (unwrap(t)->kind) {
    case Kind::Bool:
      return "boolean";
    // Every width gives the same name, so the walk does not compare ranges or signs.
    case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::USize:
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64:
      return "integer";
    case Kind::F32: case Kind::F32InRange: case Kind::F64:
      return "number";
    case Kind::String: case Kind::Path: case Kind::Enum:
      return "string";
    case Kind::List: case Kind::Set: case Kind::FixedArray: case Kind::Tuple:
      return "array";
    case Kind::Map: case Kind::Record:
      return "object";
    case Kind::Codec: {
      // A codec tells of its JSON form only through this text, matched word for word. Any other
      // wording gives no type name, and schema_allows then accepts whatever the schema says.
      const std::string_view e = unwrap(t)->codec->expected;
      if (e == "a map") return "object";
      if (e == "a sequence") return "array";
      if (e == "an absolute path" || e == "a relative path") return "string";
      return "";
    }
    default:
      return "";
  }
}

// Answers false only when the schema clearly rules the type out. An unknown type, or a schema that
// is not an object, counts as allowed.
bool schema_allows(const json& schema, const std::string& type) {
  if (type.empty() || !schema.is_object()) return true;
  // A list of choices decides before "type" is looked at, and one choice of the right type is
  // enough: {"enum": ["small", "large"]} allows "string" and refuses "integer".
  if (const auto e = schema.find("enum"); e != schema.end()) {
    for (const auto& v : *e)
      if ((type == "string" && v.is_string()) || (type == "integer" && v.is_number_integer())) return true;
    return false;
  }
  const auto it = schema.find("type");
  if (it == schema.end()) return true;  // oneOf, anyOf: the branches are walked
  // An integer is also a number, so a schema of "number" accepts a declared integer. The reverse
  // does not hold: a declared "number" against "integer" is refused.
  if (it->is_string()) return *it == type || (type == "integer" && *it == "number");
  // Here "type" is a list, such as ["string", "null"], and one fitting entry is enough.
  for (const auto& v : *it)
    if (v == type || (type == "integer" && v == "number")) return true;
  return false;
}

// Walks one tool's schema beside its arguments' declaration and collects what the schema says
// otherwise of a shared record.
struct Walk {
  const std::set<const TypeInfo*>& shared;
  std::vector<std::string>& faults;
  // The shared types that some schema has been set beside. The set belongs to the caller and grows
  // over several walks, so at the end it tells which shared types were never met.
  std::set<const TypeInfo*>& compared;

  void type(const json& schema, const TypeInfo* t, const std::string& at) {
    // A schema may also be a bare true or false, as additionalProperties often is; it describes no
    // members to compare.
    if (!schema.is_object()) return;
    t = unwrap(t);
    // Records are left to record(), which compares their members and marks them as compared. Here
    // the other shared kinds are checked as a whole.
    if (shared.contains(t) && t->kind != Kind::Record) {
      compared.insert(t);
      if (!schema_allows(schema, json_type(t)))
        faults.push_back(at + " (" + name_of(t) + "): written as " + json_type(t) + ", the schema says " + schema.dump());
      if (t->kind == Kind::Enum) enumeration(schema, t, at);
    }
    // The same type is walked against each branch that could hold it. For an optional record
    // written as an object or {"type": "null"}, the null branch is passed over and the object
    // branch is compared.
    for (const char* alt : {"oneOf", "anyOf"}) {
      if (const auto it = schema.find(alt); it != schema.end())
        for (const auto& branch : *it)
          if (schema_allows(branch, json_type(t))) type(branch, t, at);
    }
    switch (t->kind) {
      case Kind::List: case Kind::Set: case Kind::FixedArray:
        if (const auto it = schema.find("items"); it != schema.end()) type(*it, t->inner(), at + "[]");
        return;
      case Kind::Map:
        if (const auto it = schema.find("additionalProperties"); it != schema.end()) type(*it, t->inner(), at + "{}");
        return;
      case Kind::Record:
        // An object schema without "properties" says nothing of the members: it raises no fault,
        // and the record is not marked as compared.
        if (schema.contains("properties")) record(schema, t, at);
        return;
      default:
        return;
    }
  }

  // The schema's choices are the enumeration's texts, no more and no fewer.
  void enumeration(const json& schema, const TypeInfo* t, const std::string& at) {
    const auto it = schema.find("enum");
    // A schema that names no choices, such as a plain {"type": "string"}, raises no fault here.
    if (it == schema.end()) return;
    std::set<std::string> texts;
    for (std::size_t i = 0; i < t->enumeration->count; ++i) texts.emplace(t->enumeration->spellings[i]);
    std::set<std::string> choices;
    // Choices that are not strings, such as a null for an optional member, are passed over. Both
    // sides are sets, so order and repeats do not matter.
    for (const auto& v : *it)
      if (v.is_string()) choices.insert(v.get<std::string>());
    if (texts != choices) faults.push_back(at + " (" + name_of(t) + "): the schema's choices differ from the texts");
  }

  void record(const json& schema, const TypeInfo* t, const std::string& at) {
    const RecordInfo& r = *t->record;
    // A record that is not shared is still walked, because a shared one may lie inside it; only
    // the faults about its own members are held back.
    const bool check = shared.contains(t);
    if (check) compared.insert(t);
    const json& props = schema["properties"];
    // Stays empty when the schema has no "required" list, which makes every member optional on the
    // schema's side.
    std::set<std::string> required;
    if (const auto it = schema.find("required"); it != schema.end())
      for (const auto& k : *it) required.insert(k.get<std::string>());
    std::vector<const FieldInfo*> fields;
    members(r, fields);
    std::set<std::string> declared;
    for (const FieldInfo* f : fields) {
      const std::string key(f->key);
      declared.insert(key);
      const std::string where = at + "." + key + " (" + std::string(r.name) + ")";
      const auto p = props.find(key);
      if (p == props.end()) {
        if (check) faults.push_back(where + ": declared, missing from the schema");
        // With no schema for this member there is nothing to compare or to walk into.
        continue;
      }
      if (check) {
        // A fault here does not end the work on the member. A shared enumeration of the wrong JSON
        // type is reported here and again by type(), so one mistake can give two faults.
        if (!schema_allows(*p, json_type(f->type())))
          faults.push_back(where + ": declared " + json_type(f->type()) + ", the schema says " + p->dump());
        // A member with a default counts as optional, just as one marked optional does: a schema
        // that requires tags of Item is a fault.
        const bool must = f->absence == Absence::Required;
        if (must != required.contains(key))
          faults.push_back(where + (must ? ": required by the declaration, optional in the schema"
                                         : ": optional in the declaration, required by the schema"));
      }
      // Outside the check on purpose of depth: this step carries the walk from an unshared record
      // to the shared ones below it.
      type(*p, f->type(), at + "." + key);
    }
    // The loop above goes from the declaration to the schema; this one goes back, and finds the
    // keys that only the schema knows.
    if (check)
      for (const auto& [key, _] : props.items())
        if (!declared.contains(key)) faults.push_back(at + "." + key + " (" + std::string(r.name) + "): in the schema, not declared");
  }
};

// What `schema` says otherwise of the shared types reached from `t`.
std::vector<std::string> disagreements(const json& schema, const TypeInfo* t, const std::set<const TypeInfo*>& shared,
                                       std::set<const TypeInfo*>& compared, const std::string& at) {
  std::vector<std::string> faults;
  Walk{shared, faults, compared}.type(schema, t, at);
  return faults;
}

template <std::size_t... I>
std::vector<TypeFn> tool_args(std::index_sequence<I...>) {
  // Expands to one type function per tool, in index order, so entry i belongs to entry i of
  // agent::kToolTable.
  return {&pjson::detail::type_of<agent::ToolCall::Args<I>>...};
}

// A record the page shares, inside an unshared one, and the ways its schema can say otherwise.
TEST(ToolSchemas, EachDisagreementOnASharedRecordIsFound) {
  using pjson::detail::type_of;
  const json item = {{"type", "object"},
                     {"properties",
                      {{"id", {{"type", "string"}}},
                       {"count", {{"type", "integer"}}},
                       {"size", {{"enum", {"small", "large"}}}},
                       {"tags", {{"type", "array"}, {"items", {{"type", "string"}}}}}}},
                     {"required", {"id"}}};
  const auto order = [](const json& item_schema) {
    return json{{"type", "object"},
                {"properties", {{"items", {{"type", "array"}, {"items", item_schema}}}, {"note", {{"type", "string"}}}}},
                {"required", {"items"}}};
  };
  // Changes a copy of the agreeing schema, so no case sees another's change.
  const auto edit = [&](auto&& change) {
    json s = item;
    change(s);
    return order(s);
  };
  struct Case {
    const char* what;
    json schema;
    std::string fault;  // empty: none
  };
  // Each change breaks one rule only, since the loop below expects exactly one fault. The wrong
  // type is given to id, a plain string, because on size it would be reported twice.
  const std::vector<Case> cases = {
      {"agreeing", order(item), ""},
      {"a member left out", edit([](json& s) { s["properties"].erase("count"); }), "count (Item): declared, missing"},
      {"a member not declared", edit([](json& s) { s["properties"]["colour"] = {{"type", "string"}}; }),
       "colour (Item): in the schema, not declared"},
      {"another type", edit([](json& s) { s["properties"]["id"] = {{"type", "integer"}}; }), "id (Item): declared string"},
      {"required only by the schema", edit([](json& s) { s["required"].push_back("tags"); }),
       "tags (Item): optional in the declaration, required by the schema"},
      {"optional only in the schema", edit([](json& s) { s["required"] = json::array(); }),
       "id (Item): required by the declaration, optional in the schema"},
      {"other choices", edit([](json& s) { s["properties"]["size"]["enum"] = {"small", "huge"}; }),
       "size (Size): the schema's choices differ"},
  };
  const std::set<const TypeInfo*> shared = {type_of<ts_fixture::Item>(), type_of<ts_fixture::Size>()};
  for (const auto& c : cases) {
    std::set<const TypeInfo*> compared;
    const auto found = disagreements(c.schema, type_of<ts_fixture::Order>(), shared, compared, "order");
    // Holds for the faulty schemas as well: the walk must pass through order.items[] to Item and
    // on to Size whatever else it finds.
    EXPECT_EQ(compared, shared) << c.what;
    if (c.fault.empty()) {
      EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
    } else {
      ASSERT_EQ(found.size(), 1u) << c.what;
      EXPECT_NE(found[0].find(c.fault), std::string::npos) << c.what << ": " << found[0];
    }
  }
  // Order itself is not shared: a member the page does not know is not its business.
  json extra = order(item);
  extra["properties"]["stray"] = {{"type", "string"}};
  std::set<const TypeInfo*> compared;
  EXPECT_TRUE(disagreements(extra, type_of<ts_fixture::Order>(), shared, compared, "order").empty());
}

TEST(ToolSchemas, AgreeWithThePageOnEverySharedRecord) {
  const auto tools = tool_args(std::make_index_sequence<agent::kToolCount>{});
  // Tools and argument types are paired by index below, so the test stops here if the counts
  // differ.
  ASSERT_EQ(tools.size(), agent::kToolTable.size());

  std::set<const TypeInfo*> from_tools;
  for (TypeFn t : tools) reach(t(), from_tools);
  std::set<const TypeInfo*> from_page;
  for (const auto& c : registered_commands()) {
    for (const auto& a : c.shape.args) reach(a.type(), from_page);
    // A null reply or event payload stands for a plain null on the page's side and reaches no
    // type.
    if (c.shape.reply != nullptr) reach(c.shape.reply(), from_page);
  }
  for (const auto& e : native_events())
    if (e.payload != nullptr) reach(e.payload(), from_page);
  std::set<const TypeInfo*> shared;
  // Types are matched by the address of their description, not by name, so two records declared
  // under the same name are not taken for one.
  for (const TypeInfo* t : from_tools)
    if (from_page.contains(t)) shared.insert(t);

  std::vector<std::string> faults;
  std::set<const TypeInfo*> compared;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // The tool's name starts the path, so a fault reads as tool, then members with [] for list
    // items, then the record in brackets.
    auto found = disagreements(agent::kToolTable[i].schema(), tools[i](), shared, compared,
                               std::string(agent::kToolTable[i].name));
    faults.insert(faults.end(), found.begin(), found.end());
  }

  std::string names;
  // A shared type that no schema reached is only marked in this list; it does not fail the test.
  for (const TypeInfo* t : shared) names += "\n  " + name_of(t) + (compared.contains(t) ? "" : " (no schema reaches it)");
  std::cout << "records shared by the tools and the page:" << names << "\n";
  // The faults of all tools are gathered into one message, so a single run shows every
  // disagreement.
  std::string all;
  for (const auto& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << "the tool schemas disagree with the page's declarations:" << all;
}

}  // namespace
}  // namespace studio::contract
