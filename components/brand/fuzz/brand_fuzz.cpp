// Fuzzes what the brand book model does with books from outside (stored bodies, the cloud): the
// reader, the checks, the instruction lines, the text checks and the three-way merge. Any broken
// promise traps.
//
// The input is up to three JSON texts separated by the byte 0x01: the first is read as a book; all
// three, read as values, are merged as ancestor, ours and theirs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "brand/caption.hpp"
#include "brand/diff.hpp"
#include "brand/instructions.hpp"
#include "brand/merge.hpp"
#include "brand/text.hpp"
#include "brand/validate.hpp"
#include "core/text.hpp"
#include "json/value.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void book_promises(const brand::BrandBook& book, std::string_view raw) {
  // What is written reads back to the same book.
  const std::string text = brand::serialize_brand_book(book);
  auto again = brand::parse_brand_book(text);
  check(again.has_value() && *again == book);

  (void)brand::validate_brand_book(book);
  for (auto purpose : {brand::PromptPurpose::Caption, brand::PromptPurpose::Post, brand::PromptPurpose::Article,
                       brand::PromptPurpose::Image, brand::PromptPurpose::PhotoFix,
                       brand::PromptPurpose::AssistantPlan}) {
    for (std::size_t budget : {std::size_t{0}, std::size_t{40}, std::size_t{2500}}) {
      const std::string block = brand::render_brand_instructions(book, purpose, "story", budget);
      check(core::is_valid_utf8(block) && core::scalar_count(block) <= budget);
      check(block.empty() || block.back() != '\n');
    }
  }
  (void)brand::check_brand_text(book, raw, book.voice.do_);
}

void text_promises(std::string_view raw) {
  const brand::FormatTable table = brand::platform_formats();
  const brand::BrandPolicy policy{"", "", {std::string(raw.substr(0, 8))}};
  for (const auto& row : table.formats) (void)brand::check_caption(&policy, row, raw);
  const std::string half(raw.substr(0, raw.size() / 2));
  const brand::TextDiff d = brand::diff_texts(raw, half);
  check(d.removed.size() <= 400 && d.added.size() <= 400);
  (void)brand::writing_guidance({d, d, d});
  const double s = brand::word_similarity(raw, half);
  check(s >= 0.0 && s <= 1.0);
  check(brand::same_wording(raw, raw));
  for (const std::string& n : brand::normalize_for_match(raw)) check(n.size() >= 2);
  check(core::is_valid_utf8(brand::fold_for_match(raw)));
}

void merge_promises(const std::vector<nlohmann::json>& v) {
  const nlohmann::json& base = v[0];
  const nlohmann::json& ours = v.size() > 1 ? v[1] : v[0];
  const nlohmann::json& theirs = v.size() > 2 ? v[2] : v[0];
  check(brand::merge_brand_book(base, ours, ours) == ours);
  check(brand::merge_brand_book(base, base, theirs) == theirs);
  check(brand::merge_brand_book(base, ours, base) == ours);
  (void)brand::merge_brand_book(base, ours, theirs);
  (void)brand::merge_brand_book(nullptr, ours, theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 2) {
    const auto cut = in.find('\x01', start);
    if (cut == std::string_view::npos) break;
    parts.push_back(in.substr(start, cut - start));
    start = cut + 1;
  }
  parts.push_back(in.substr(start));

  if (auto book = brand::parse_brand_book(parts[0])) book_promises(*book, parts[0]);
  text_promises(parts[0]);
  std::vector<nlohmann::json> values;
  for (std::string_view p : parts) {
    auto v = pjson::parse_value(p);
    values.push_back(v ? std::move(*v) : nlohmann::json());
  }
  merge_promises(values);
  return 0;
}
