/*
 * Decides whether a scenario has what it needs and, if not, which few questions to put to the
 * user. Required needs are tested against the products, answers and brand book, and an open need
 * becomes a question. Questions the user can answer directly come before those that call for
 * filling in the product table, and the list is then cut short. Warnings are gathered separately
 * and do not affect readiness.
 */
#include <algorithm>

#include "production/scenarios.hpp"
#include "text_util.hpp"

namespace production {
namespace {

constexpr std::string_view kChooseProduct = "محصولی را برای این کار انتخاب کنید.";
constexpr std::string_view kPriceHidden = "در دفتر برند نوشته‌اید قیمت نشان داده نشود؛ قیمت در متن نمی‌آید.";
constexpr std::size_t kMaxQuestions = 3;
constexpr std::size_t kMaxQuestionProducts = 20;

bool answered(const Answers& answers, const std::string& key) {
  const auto it = answers.find(key);
  return it != answers.end() && !detail::blank(it->second);
}

template <class Missing>
std::vector<std::string> products_where(const std::vector<ScenarioProduct>& products, Missing missing) {
  std::vector<std::string> ids;
  for (const ScenarioProduct& p : products) {
    if (missing(p)) ids.push_back(p.id);
  }
  return ids;
}

bool no_text(const std::optional<std::string>& v) { return !v || detail::blank(*v); }

// Whether a required need is open, and the products it concerns.
bool need_open(const Need& need, const std::vector<ScenarioProduct>& products, const brand::BrandBook& book,
               const Answers& answers, Date today, std::vector<std::string>& ids) {
  const bool catalog = need.source == NeedSource::Catalog;
  // The product table is consulted for a price when the need's source is the catalog. With another
  // source the need falls through to the last branch and is met by an answer under its key.
  if (need.key == "price" && catalog) {
    ids = products_where(products, [](const ScenarioProduct& p) { return no_text(p.price); });
  } else if (need.key == "old_price" && catalog) {
    ids = products_where(products, [](const ScenarioProduct& p) { return no_text(p.old_price); });
  } else if (need.key == "in_stock") {
    // Stock must be true to meet the need; false leaves it open.
    ids = products_where(products, [](const ScenarioProduct& p) { return p.in_stock != true; });
  } else if (need.key == "discount") {
    // The branches that return directly leave ids empty, so their question names no products.
    return !scenario_discount(book, answers, today);
  } else if (need.key == "occasion") {
    return !answered(answers, "occasion");
  } else if (need.key == "bundle_items") {
    return products.size() < 2;
  } else {
    return !answered(answers, need.key);
  }
  // With no products there are no ids, so the table needs count as closed; resolve_ad_scenario
  // asks for a product where the scenario is made per product.
  return !ids.empty();
}

}  // namespace

std::optional<std::string> active_campaign_offer(const brand::BrandBook& book, Date today) {
  for (const brand::Campaign& c : book.campaigns) {
    const auto from = parse_date(c.from);
    const auto to = parse_date(c.to);
    if (!from || !to) continue;
    // Both end days count as active. The first campaign in book order with a usable offer wins.
    if (days_between(*from, today) < 0 || days_between(today, *to) < 0) continue;
    if (c.offer.kind == "none") continue;
    std::string value = detail::trimmed(c.offer.value);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> scenario_discount(const brand::BrandBook& book, const Answers& answers, Date today) {
  if (const auto it = answers.find("discount"); it != answers.end()) {
    std::string value = detail::trimmed(it->second);
    // An answer outranks the campaign offer, but a blank answer falls through to it.
    if (!value.empty()) return value;
  }
  return active_campaign_offer(book, today);
}

ScenarioResolution resolve_ad_scenario(const Scenario& scenario, const std::vector<ScenarioProduct>& products,
                                       const brand::BrandBook& book, const Answers& answers, Date today) {
  std::vector<ScenarioQuestion> asked, table;
  for (const Need& need : scenario.needs) {
    if (need.optional) continue;
    std::vector<std::string> ids;
    if (!need_open(need, products, book, answers, today, ids)) continue;
    // Empty ids are removed from the list, yet the question stays, because the need is still open.
    std::erase_if(ids, [](const std::string& id) { return id.empty(); });
    if (ids.size() > kMaxQuestionProducts) ids.resize(kMaxQuestionProducts);
    const bool about_table = need.source == NeedSource::Catalog &&
                             (need.key == "price" || need.key == "in_stock" || need.key == "old_price");
    (about_table ? table : asked).push_back({need.key, need.ask_fa, about_table ? "table" : "answer", std::move(ids)});
  }
  if (products.empty() && scenario.per == ScenarioPer::Product)
    asked.insert(asked.begin(), {"products", std::string(kChooseProduct), "answer", {}});
  // Inserting at the front puts answer problems ahead of the rest and reverses them: problems A
  // and B lead to B, A, then the product question.
  for (AnswerProblem& p : validate_scenario_answers(answers, today))
    asked.insert(asked.begin(), {std::move(p.key), std::move(p.message), "answer", {}});

  ScenarioResolution out;
  out.questions = std::move(asked);
  out.questions.insert(out.questions.end(), std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));
  out.ready = out.questions.empty();
  // The cut takes from the end, so table questions go first: two direct and three table questions
  // leave two and one. ready stays false.
  if (out.questions.size() > kMaxQuestions) out.questions.resize(kMaxQuestions);
  if (book.commerce.show_prices == brand::ShowPrices::Never && brief_mentions_price(scenario.brief_fa))
    out.warnings.push_back({"price_hidden", std::string(kPriceHidden)});
  return out;
}

}  // namespace production
