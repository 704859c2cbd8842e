// Reading manifest bytes: size, strict JSON, the schema, the records, then the rules that tie
// records together. Every failure is InvalidManifest without detail; `manifest_refused_member`
// tells afterwards which member the parse refused.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "json/engine.hpp"
#include "schema.hpp"
#include "template/checks.hpp"

namespace tmpl {

namespace {

constexpr ManifestError kInvalid{ManifestError::Kind::InvalidManifest};

// Reads exactly `n` ASCII digits from `at` into `value`. The length test comes first, so a short
// text fails without being read past its end. On failure `value` may be unset or hold part of the
// number, so callers use it only after true.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12, as it indexes the table unchecked. February 2024 gives 29, February 1900
  // gives 28.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

using Path = std::vector<std::string>;

// The path to a member of a list entry: at("slots", 2, "id") gives {"slots", "2", "id"}.
Path at(std::string_view list, std::size_t index, std::string_view member = {}) {
  Path path{std::string(list), std::to_string(index)};
  if (!member.empty()) path.emplace_back(member);
  return path;
}

// The rules of parse steps 5 to 9: the member that breaks the first that fails, none when all hold.
std::optional<Path> broken_tie(const Manifest& m) {
  // The views in this set and in `fonts` refer to text owned by `m`, which must not change while
  // they are in use.
  std::unordered_set<std::string_view> slot_ids;
  std::unordered_set<std::uint64_t> slot_layers;
  for (std::size_t i = 0; i < m.slots.size(); ++i) {
    const Slot& s = m.slots[i];
    if (!slot_ids.insert(s.id).second) return at("slots", i, "id");
    if (!slot_layers.insert(s.native_layer_id).second) return at("slots", i, "native_layer_id");
    if (s.kind == SlotKind::Type && !s.max_chars) return at("slots", i, "max_chars");
  }
  std::unordered_set<std::uint64_t> removed;
  for (std::size_t i = 0; i < m.remove_layers.size(); ++i) {
    const auto id = m.remove_layers[i].native_layer_id;
    // The slots loop has to be finished by now, since a layer that a slot fills may not be removed
    // as well. With layer 7 in a slot and in remove_layers[0], the path is remove_layers, 0,
    // native_layer_id.
    if (!removed.insert(id).second || slot_layers.count(id)) return at("remove_layers", i, "native_layer_id");
  }
  std::unordered_set<std::uint64_t> recoloured;
  for (std::size_t i = 0; i < m.recolor.size(); ++i) {
    const auto id = m.recolor[i].native_layer_id;
    // A layer may be recoloured once, and only if it is neither removed nor filled by a slot.
    if (!recoloured.insert(id).second || removed.count(id) || slot_layers.count(id))
      return at("recolor", i, "native_layer_id");
  }
  std::unordered_set<std::string_view> fonts;
  for (std::size_t i = 0; i < m.fonts.size(); ++i) {
    if (!fonts.insert(m.fonts[i].postscript_name).second) return at("fonts", i, "postscript_name");
  }
  unsigned seen = 0;
  for (std::size_t i = 0; i < m.readiness.checks.size(); ++i) {
    // One bit per check id, so id 3 sets 8. The ids must stay below the bit width of `unsigned`
    // for the shift to be defined.
    const unsigned bit = 1U << static_cast<unsigned>(m.readiness.checks[i].id);
    if (seen & bit) return Path{"readiness", "checks", std::to_string(i), "id"};
    seen |= bit;
  }
  return std::nullopt;
}

// The reviewed time, when present, is an RFC 3339 date and time (the schema's one "format").
bool reviewed_at_holds(const nlohmann::json& value) {
  const auto readiness = value.find("readiness");
  // A missing or non-object `readiness` passes here, because this test judges only the time; the
  // schema has already run in both callers.
  if (readiness == value.end() || !readiness->is_object()) return true;
  const auto found = readiness->find("reviewed_at");
  // The type is tested before `get_ref`, which throws on a value that is not a string. A null time
  // is therefore refused.
  return found == readiness->end() || (found->is_string() && is_rfc3339_date_time(found->get_ref<const std::string&>()));
}

}  // namespace

std::string_view ManifestError::code() const noexcept {
  switch (kind) {
    case Kind::InvalidManifest: return "template.invalid_manifest";
    case Kind::NotReady: return "template.not_ready";
    case Kind::ScopeMismatch: return "template.scope_mismatch";
    case Kind::SourceMismatch: return "template.source_mismatch";
    case Kind::ReferenceMismatch: return "template.reference_mismatch";
    case Kind::LayerMismatch: return "template.layer_mismatch";
    case Kind::FontsUnresolved: return "template.fonts_unresolved";
  }
  return {};
}

bool is_rfc3339_date_time(std::string_view s) noexcept {
  int year, month, day, hour, minute, second;
  // The size test precedes the direct indexing: 20 characters is the shortest form, as in
  // 2024-02-29T00:00:00Z, so s[19] exists below.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  // The month is checked before `days_in` uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > days_in(year, month)) return false;
  if (s[10] != 'T' && s[10] != 't') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  // Second 60 is accepted for leap seconds, at any hour and minute.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t at = 19;
  if (s[at] == '.') {
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A point needs at least one digit after it, so "00.Z" is refused.
    if (at == start) return false;
  }
  // `at` is at most the size here, so `substr` cannot throw; a time that ends without a zone
  // leaves this empty and fails below.
  const std::string_view zone = s.substr(at);
  if (zone == "Z" || zone == "z") return true;
  int oh, om;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, oh) && zone[3] == ':' &&
         digits(zone, 4, 2, om) && oh <= 23 && om <= 59;
}

ManifestResult<Manifest> template_manifest_parse(std::string_view bytes) {
  if (bytes.size() > kMaxManifestBytes) return core::unexpected(kInvalid);
  auto value = pjson::parse_value(bytes);
  // The order matters: each test dereferences `value` only once it is known to hold one, and the
  // records are built only from JSON the schema accepted.
  if (!value || !schema_accepts(*value) || !reviewed_at_holds(*value)) return core::unexpected(kInvalid);
  auto manifest = pjson::from_value<Manifest>(*value);
  if (!manifest || broken_tie(*manifest)) return core::unexpected(kInvalid);
  return std::move(*manifest);
}

// Runs the steps of `template_manifest_parse` again in the same order, so the two must be changed
// together. The list is empty for accepted bytes, and also when no member can be named: too many
// bytes, unreadable JSON or a failed conversion to records.
std::vector<std::string> manifest_refused_member(std::string_view bytes) {
  if (bytes.size() > kMaxManifestBytes) return {};
  auto value = pjson::parse_value(bytes);
  if (!value) return {};
  if (!schema_accepts(*value)) return schema_refused_path(*value);
  if (!reviewed_at_holds(*value)) return {"readiness", "reviewed_at"};
  auto manifest = pjson::from_value<Manifest>(*value);
  if (!manifest) return {};
  return broken_tie(*manifest).value_or(Path{});
}

}  // namespace tmpl
