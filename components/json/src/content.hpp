#pragma once
// The kept-aside value: a JSON value read whole before the reader knows what it is (tagged and
// untagged enums). Unlike the value tree it keeps members in written order and repeated keys.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"

namespace pjson::detail {

struct ContentMember;

struct Content {
  enum class K : std::uint8_t { Null, Bool, U64, I64, F64, Str, Seq, Map } k = K::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Content> seq;
  std::vector<ContentMember> map;  // written order, repeated keys kept
};

struct ContentMember {
  std::string first;
  Content second;
};

// A tree value as a kept-aside value (members in the tree's key order).
void content_from_value(const nlohmann::json& v, Content& out);
nlohmann::json content_to_value(const Content& c);
std::string found_of(const Content& c);

// Reads from a kept-aside value. `err` holds the message of a failure (no position).
class ContentReader {
 public:
  std::string err;
  bool read(const TypeInfo* t, const Content& c, void* out);
  // `label` names a record read as a struct variant ("variant Mark::Rect"); empty otherwise.
  // `skip_key` (object form) and `first` (array form) leave out an internally tagged enum's tag.
  bool read_record(const RecordInfo& r, const Content& c, void* obj, const std::string& label,
                   std::string_view skip_key = {}, std::size_t first = 0);

 private:
  bool fail(std::string m) {
    err = std::move(m);
    return false;
  }
  bool invalid_type(const Content& c, const std::string& expected);
  bool read_enum(const TypeInfo* t, const Content& c, void* out);
};

// What the three sources share once a tagged or untagged enum's value is kept aside.
// Reads alternative `alt` of the variant from its kept-aside content (internally tagged: the
// members without the tag, or the elements after it).
bool read_alternative(const TypeInfo* t, std::size_t alt, const Content& c, void* out, std::string& err,
                      std::string_view skip_key = {}, std::size_t first = 0);
// Untagged: the first alternative that reads wins.
bool read_untagged(const TypeInfo* t, const Content& c, void* out, std::string& err);
// Internally tagged, from a kept-aside object or array (value and kept-aside sources).
bool read_internal(const TypeInfo* t, const Content& c, void* out, std::string& err);
// Adjacently tagged, from a kept-aside value (every source).
bool read_adjacent(const TypeInfo* t, const Content& c, void* out, std::string& err);
// The record label of alternative `alt` ("variant Mark::Rect"), or empty for a newtype.
std::string alt_label(const VariantInfo& v, std::size_t alt);
long match_spelling(const VariantInfo& v, std::string_view s);
std::string unknown_alt(const VariantInfo& v, std::string_view s);

}  // namespace pjson::detail
