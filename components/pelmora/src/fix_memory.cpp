/*
 * Checks the fix memory document and its entries against fixed limits, and reads hex colours. The
 * document check runs the entry check on each entry, then looks for repeated ids and measures the
 * serialised size. Nothing is repaired: one bad entry refuses the whole document.
 */
#include "pelmora/fix_memory.hpp"

#include <algorithm>
#include <set>
#include <span>

#include "core/text.hpp"

namespace pelmora {
namespace {

bool in(std::string_view text, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// At most `max` characters, none a control character but tab and line feed.
bool is_fix_text(std::string_view text, std::size_t max) {
  if (!core::is_valid_utf8(text)) return false;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0x7F) return false;
    if (++chars > max) return false;
  }
  return true;
}

bool is_fix_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
  });
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool check_fix_entry(const FixEntry& e) {
  // The flaw must hold more than white space, whereas the model family and both prompts may be
  // empty. Its UTF-8 check comes before the trim, which therefore gets valid text only.
  return is_fix_id(e.id) && e.created_at <= 10000000000ULL && is_fix_text(e.model_family, 60) && in(e.cause, kFixCauses) &&
         in(e.action, kFixActions) && core::is_valid_utf8(e.flaw) && !core::trim_white_space(e.flaw).empty() &&
         is_fix_text(e.flaw, 1200) && is_fix_text(e.prompt_before, 1200) && is_fix_text(e.prompt_after, 1200) &&
         (e.outcome == "rejected" || e.outcome == "kept");
}

bool check_fix_memory_doc(const FixMemoryDoc& doc) {
  if (doc.version != 1 || doc.entries.size() > 500) return false;
  // The set holds views into the entries' own ids, which stay in place while the document is being
  // checked.
  std::set<std::string_view> ids;
  for (const FixEntry& e : doc.entries)
    if (!check_fix_entry(e) || !ids.insert(e.id).second) return false;
  // Serialising is the costly step, so it runs last. The limit is in bytes and applies even when
  // each entry is within its own limits.
  return pjson::to_text(doc).size() <= kFixMemoryMaxBytes;
}

// Accepts just "#" and six hex digits, and returns them in lower case: "#1A2bFF" gives "#1a2bff",
// "#abc" gives nothing. The length test comes first, so text[0] exists.
std::optional<std::string> parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), is_hex)) return std::nullopt;
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace pelmora
