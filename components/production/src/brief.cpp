/*
 * Turns a scenario's brief template into finished text in two stages. scenario_brief_values
 * gathers values from the products, the brand book and the person's answers into a map, and
 * render_brief then expands the template against that map and collapses white space. The two
 * stages meet in one rule: a key is in the map only when it has a non-blank value, and the
 * expansion decides by presence alone whether an optional segment stays. Nothing is kept between
 * calls; the current day comes in as an argument.
 */
#include <algorithm>

#include "brand/text.hpp"
#include "core/text.hpp"
#include "production/occasions.hpp"
#include "production/scenarios.hpp"
#include "text_util.hpp"

namespace production {
namespace {

constexpr std::string_view kListSeparator = "\xD8\x8C ";  // "، "
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";    // "…"
constexpr std::size_t kSetNames = 6;

// Values should enter the map through here. A blank value stored directly would count as present
// in expand and keep an optional segment with a hole in it.
void put_brief_value(BriefValues& values, const char* name, std::string_view value) {
  std::string v = detail::trimmed(value);
  if (!v.empty()) values[name] = std::move(v);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out.append(kListSeparator);
    out.append(p);
  }
  return out;
}

// Products without a name are skipped, so a joined list gets no doubled separators and the limit
// for sets counts real names only.
std::vector<std::string> product_names(const std::vector<ScenarioProduct>& products) {
  std::vector<std::string> names;
  for (const ScenarioProduct& p : products) {
    if (!p.name.empty()) names.push_back(p.name);
  }
  return names;
}

std::optional<std::string> answer(const Answers& answers, const char* key) {
  const auto it = answers.find(key);
  if (it == answers.end()) return std::nullopt;
  return it->second;
}

// Copies text byte by byte and treats only "[" and "{" specially. Inserted values go straight to
// the output and are not scanned again, so braces typed in an answer stay literal.
void expand(std::string_view t, const BriefValues& values, std::string& out) {
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '[' || c == '{') {
      const char closer = c == '[' ? ']' : '}';
      // The first closer ends the segment, so square brackets do not nest. Without a closer the
      // segment runs to the end of the text.
      const std::size_t end = t.find(closer, i + 1);
      const std::string_view inner = t.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? t.size() : end + 1;
      if (c == '{') {
        // A placeholder without a value disappears, braces included; outside square brackets the
        // words around it stay.
        if (const auto it = values.find(std::string(inner)); it != values.end()) out.append(it->second);
        continue;
      }
      const auto names = brief_placeholders(inner);
      // With price set and old_price missing, "[{price} / {old_price}]" is dropped whole. A
      // segment without placeholders is kept, since all_of is true for an empty list.
      const bool complete = std::all_of(names.begin(), names.end(), [&](const std::string& n) { return values.contains(n); });
      // The inner text is shorter than the text it came from, so the recursion ends.
      if (complete) expand(inner, values, out);
      continue;
    }
    out.push_back(c);
    ++i;
  }
}

}  // namespace

std::string format_price(std::string_view price, const brand::PriceFormat& format) {
  const std::string typed = detail::trimmed(price);
  // Converting the digits first lets one ASCII check below serve prices typed with other digits
  // too.
  const std::string ascii = brand::to_ascii_digits(typed);
  std::string digits;
  for (std::size_t pos = 0; pos < ascii.size();) {
    const std::size_t start = pos;
    const char32_t c = core::next_scalar(ascii, pos);
    // Drops spaces, the Latin comma, the Arabic comma (U+060C) and the Arabic thousands separator
    // (U+066C). Other characters stay and make the digit check fail, so "12.5" comes back as
    // typed.
    if (c == U' ' || c == U',' || c == 0x060C || c == 0x066C) continue;
    digits.append(ascii, start, pos - start);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return typed;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three: for "1250000"
    // that is at i = 1 (6 left) and i = 4 (3 left), giving groups 1, 250 and 000.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.append(format.thousands_sep);
    out.push_back(digits[i]);
  }
  // Runs before the suffix is added, so digits inside the suffix keep their form.
  if (format.digits == "fa") out = core::to_persian_digits(out);
  const std::string suffix = detail::trimmed(format.suffix_fa);
  if (!suffix.empty()) out.append(" ").append(suffix);
  return out;
}

std::string render_brief(std::string_view brief, const BriefValues& values) {
  std::string expanded;
  expand(brief, values, expanded);
  return detail::collapse_white_space(expanded);
}

BriefValues scenario_brief_values(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                  const brand::BrandBook& book, const Answers& answers, Date today) {
  BriefValues v;
  const bool per_product = scenario.per == ScenarioPer::Product;
  // Stays null for an empty product list; each use below checks it.
  const ScenarioProduct* first = products.empty() ? nullptr : &products.front();
  switch (scenario.per) {
    case ScenarioPer::Product:
      if (first) {
        put_brief_value(v, "name", first->name);
        put_brief_value(v, "category", first->category);
      }
      break;
    case ScenarioPer::Set: {
      std::vector<std::string> names = product_names(products);
      // Seven names become the first six plus an ellipsis as the last list item; exactly six are
      // listed in full.
      const bool more = names.size() > kSetNames;
      if (more) {
        names.resize(kSetNames);
        names.emplace_back(kEllipsis);
      }
      put_brief_value(v, "name", join(names));
      put_brief_value(v, "bundle_items", join(names));
      break;
    }
    case ScenarioPer::Campaign:
      // An answer wins by being there: a blank one leaves the name unset and does not fall back to
      // the product names.
      if (const auto name = answer(answers, "name")) put_brief_value(v, "name", *name);
      else put_brief_value(v, "name", join(product_names(products)));
      break;
  }
  // When the brand never shows prices, both price keys stay out of the map, so optional segments
  // that mention them vanish from the brief.
  if (book.commerce.show_prices != brand::ShowPrices::Never) {
    const auto& format = book.commerce.price_format;
    // The typed price goes before the product's own, and a blank answer leaves the price unset.
    // The product's price counts only for per-product scenarios, where the first product is the
    // subject.
    if (const auto price = answer(answers, "price")) {
      if (!detail::blank(*price)) put_brief_value(v, "price", format_price(*price, format));
    } else if (per_product && first && first->price) {
      put_brief_value(v, "price", format_price(*first->price, format));
    }
    if (per_product && first && first->old_price) put_brief_value(v, "old_price", format_price(*first->old_price, format));
  }
  if (const auto discount = scenario_discount(book, answers, today)) put_brief_value(v, "discount", *discount);
  if (const auto range_text = answer(answers, "date_range")) {
    // A range that does not parse sets neither date, so segments using either one drop out
    // together.
    if (const auto range = parse_date_range(*range_text)) {
      const bool same_year = range->first.year() == range->second.year();
      put_brief_value(v, "date_from", same_year ? solar_hijri_day_month(range->first) : solar_hijri_date(range->first));
      put_brief_value(v, "date_to", solar_hijri_date(range->second));
    }
  }
  if (const auto end_time = answer(answers, "end_time"))
    put_brief_value(v, "end_time", core::to_persian_digits(detail::trimmed(*end_time)));
  if (const auto event = answer(answers, "event_date")) {
    if (const auto day = parse_date(detail::trimmed(*event))) put_brief_value(v, "event_date", solar_hijri_date(*day));
  }
  if (const auto quote = answer(answers, "quote")) put_brief_value(v, "quote", *quote);
  if (const auto occasion = answer(answers, "occasion")) {
    // A known occasion id is replaced by its title; any other text is used as the person wrote it.
    std::string value = *occasion;
    for (const Occasion& o : builtin_occasions()) {
      if (o.id == *occasion) {
        value = o.title_fa;
        break;
      }
    }
    put_brief_value(v, "occasion", value);
  }
  return v;
}

std::string fill_scenario_brief(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                const brand::BrandBook& book, const Answers& answers, Date today) {
  return render_brief(scenario.brief_fa, scenario_brief_values(scenario, products, book, answers, today));
}

}  // namespace production
