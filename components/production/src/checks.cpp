/*
 * Compares a scenario's text with the facts it may use and reports what does not fit, as findings
 * rather than errors. The allowed numbers are pooled from product prices, answers and the brand's
 * contact and legal lines, and the numbers in the text are then looked up in that pool. A check
 * runs when the scenario lists its id, and findings come out in the order of the code, not of that
 * list.
 */
#include <algorithm>
#include <set>

#include "brand/text.hpp"
#include "core/text.hpp"
#include "production/scenarios.hpp"
#include "text_util.hpp"

namespace production {
namespace {

using NumberSet = std::set<std::string, std::less<>>;

void add_numbers(NumberSet& set, std::string_view text) {
  for (std::string& n : brand::text_numbers(text)) set.insert(std::move(n));
}

bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// White space runs as one space, then the comparison form.
std::string folded_words(std::string_view text) { return brand::fold_for_match(detail::collapse_white_space(text)); }

}  // namespace

std::vector<ScenarioFinding> check_scenario_text(const Scenario& scenario, std::string_view text,
                                                 const std::vector<ScenarioProduct>& products, const Answers& answers,
                                                 const brand::BrandBook& book) {
  std::vector<ScenarioFinding> out;
  if (scenario.checks.empty()) return out;
  const std::vector<std::string> numbers = brand::text_numbers(text);

  NumberSet known;
  for (const ScenarioProduct& p : products) {
    if (p.price) add_numbers(known, *p.price);
    if (p.old_price) add_numbers(known, *p.old_price);
  }
  for (const auto& [key, value] : answers) add_numbers(known, value);
  for (const std::string& line : book.commerce.contact_lines) add_numbers(known, line);
  for (const std::string& line : book.commerce.legal_lines) add_numbers(known, line);
  // The text may give a date answer in Solar Hijri, so the converted year, month and day count as
  // known too. A range "A..B" is cut at ".." and both ends are tried; a value that does not parse
  // as a date adds nothing here.
  for (const auto& [key, value] : answers) {
    std::string_view rest = value;
    while (true) {
      const std::size_t dots = rest.find("..");
      if (const auto day = parse_date(detail::trimmed(rest.substr(0, dots)))) {
        const SolarHijriDate s = to_solar_hijri(*day);
        known.insert(std::to_string(s.year));
        known.insert(std::to_string(s.month));
        known.insert(std::to_string(s.day));
      }
      if (dots == std::string_view::npos) break;
      rest.remove_prefix(dots + 2);
    }
  }

  if (has(scenario.checks, "no_invented_numbers")) {
    for (const std::string& n : numbers) {
      if (!known.contains(n)) out.push_back({"scenario.invented_number", {{"number", n}}});
    }
  }
  if (has(scenario.checks, "price_matches_catalog")) {
    NumberSet prices;
    if (const auto it = answers.find("price"); it != answers.end()) add_numbers(prices, it->second);
    for (const ScenarioProduct& p : products) {
      if (p.price) add_numbers(prices, *p.price);
      if (p.old_price) add_numbers(prices, *p.old_price);
    }
    for (const std::string& n : numbers) {
      // Numbers under four characters, such as a count of 3 or a discount of 20, are not judged as
      // prices. A longer unknown one gives two findings when the invented number check is listed
      // as well.
      if (n.size() >= 4 && !prices.contains(n) && !known.contains(n))
        out.push_back({"scenario.price_mismatch", {{"number", n}}});
    }
    // With more than one product no missing price is reported. The first number in the price text
    // stands for the whole price.
    if (products.size() == 1 && products[0].price && book.commerce.show_prices == brand::ShowPrices::Always) {
      const std::vector<std::string> own = brand::text_numbers(*products[0].price);
      if (!own.empty() && std::find(numbers.begin(), numbers.end(), own[0]) == numbers.end())
        out.push_back({"scenario.price_missing", {{"number", own[0]}}});
    }
  }
  if (has(scenario.checks, "quote_verbatim")) {
    if (const auto it = answers.find("quote"); it != answers.end()) {
      const std::string quote = detail::trimmed(it->second);
      const std::string folded = folded_words(quote);
      // Both sides are folded alike, so a line break in place of a space is not a changed quote.
      if (!quote.empty() && !folded.empty() && folded_words(text).find(folded) == std::string::npos)
        out.push_back({"scenario.quote_changed", {{"quote", quote}}});
    }
  }
  return out;
}

}  // namespace production
