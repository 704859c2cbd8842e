#include "context/photo/vision_facts.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "context/brand/copy_texts.hpp"
#include "context/common/clean_text.hpp"
#include "json/engine.hpp"

namespace studio {
namespace {

using namespace std::string_view_literals;

constexpr std::array kNoMark{"-"sv, "no"sv, "na"sv, "n/a"sv, "none"sv, "null"sv, "empty"sv, "nothing"sv, "no brand"sv};

}  // namespace

std::optional<PhotoFacts> parse_photo_facts(std::string_view answer) {
  const auto value = first_json_value(answer);
  if (!value || !value->is_object()) return std::nullopt;
  auto read = pjson::from_value<PhotoFacts>(*value);
  if (!read) return std::nullopt;
  PhotoFacts facts;
  facts.product = clean_text(read->product, kProductNameChars);
  if (facts.product.empty()) return std::nullopt;
  facts.category = clean_text(read->category, kCategoryChars);
  for (const std::string& c : read->colors) {
    if (facts.colors.size() == kFactsColours) break;
    if (std::string cleaned = clean_text(c, kColourChars); !cleaned.empty()) facts.colors.push_back(std::move(cleaned));
  }
  facts.details = clean_text(read->details, kFactsDetailsChars);
  const std::string view = trimmed_lower(read->view);
  if (view == "back" || view == "پشت")
    facts.view = "back";
  else if (view == "close" || view == "نزدیک")
    facts.view = "close";
  else if (view == "detail" || view == "جزئیات")
    facts.view = "detail";
  else
    facts.view = "full";
  const std::string mark = trimmed_lower(read->mark);
  if (std::find(kNoMark.begin(), kNoMark.end(), mark) == kNoMark.end())
    facts.mark = clean_text(read->mark, kFactsMarkChars);
  return facts;
}

}  // namespace studio
