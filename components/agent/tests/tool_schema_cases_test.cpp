// The argument schemas of the tool families, as valijson reads them: each case an argument object
// that the named tool's schema accepts or refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/registry/tools.hpp"
#include "json/value.hpp"
#include "schema_check.hpp"

namespace agent {
namespace {

using nlohmann::json;

// n characters: Latin by default, Persian letters (two bytes each) when asked.
std::string chars(std::size_t n, std::string_view unit = "a") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}
const std::string_view kFa = "ب";

// n distinct ids.
json ids(std::size_t n) {
  json list = json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back("id" + std::to_string(i));
  return list;
}
// n distinct members of free names, each holding `value`.
json members(std::size_t n, const json& value = "x") {
  json map = json::object();
  for (std::size_t i = 0; i < n; ++i) map["k" + std::to_string(i)] = value;
  return map;
}
json with(json base, const char* key, json value) {
  base[key] = std::move(value);
  return base;
}
json without(json base, const char* key) {
  base.erase(key);
  return base;
}
json points(std::size_t n) {
  json list = json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(json::array({0.5, 0.5}));
  return list;
}

struct Case {
  const char* tool;
  json args;
  bool accepted;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const ToolDef* row = find_tool(c.tool);
    ASSERT_NE(row, nullptr) << c.tool;
    EXPECT_EQ(testing::schema_accepts(row->schema(), c.args), c.accepted)
        << c.tool << " " << pjson::value_to_text(c.args);
  }
}

const json kEmpty = json::object();

TEST(ToolSchemaCases, PageAndTemplateTools) {
  const json fill{{"field", "title"}, {"value", "x"}};
  const json set_text{{"project_id", "p1"}, {"slot", "title"}, {"text", "x"}};
  const json export_args{{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"}};
  const json template_fill{{"template_id", "t1"}, {"network", "instagram"}, {"format", "post"}};
  const json seven{{"title", "a"},       {"subtitle", "b"}, {"price", "c"}, {"cta", "d"},
                   {"description", "e"}, {"text", "f"},     {"size", "g"}};
  check({
      {"template.project.read", {{"project_id", "p1"}, {"slot", "x"}}, false},
      {"page.fill", with(fill, "field", chars(101)), false},
      {"page.fill", with(fill, "field", ""), false},
      {"page.fill", with(fill, "value", chars(6000, kFa)), true},
      {"page.fill", with(fill, "value", chars(6001)), false},
      {"page.fill", with(fill, "value", ""), true},
      {"page.fill", with(fill, "value", {{"from_step", "s1000"}}), false},
      {"page.fill", with(fill, "value", {{"from_step", "s12"}}), true},
      {"page.fill", with(fill, "value", {{"from_step", "s2"}, {"fact", "phone"}}), true},
      {"page.fill", with(fill, "value", {{"from_step", "s2"}, {"fact", "Phone"}}), false},
      {"page.fill", with(fill, "value", {{"from_step", "s2"}, {"fact", "p"}}), false},
      {"page.fill", with(fill, "value", {{"from_step", "s2"}, {"fact", chars(26)}}), false},
      {"page.fill", with(fill, "value", {{"fact", "phone"}}), false},
      {"template.project.set_text", with(set_text, "text", {{"from_step", "s2"}, {"fact", "phone"}}), false},
      {"template.project.set_text", with(set_text, "text", {{"from_step", "s2"}}), true},
      {"template.project.set_text", with(set_text, "text", chars(2001)), false},
      {"page.press", kEmpty, false},
      {"template.review.list", kEmpty, true},
      {"template.review.list", {{"status", "archived"}}, false},
      {"template.project.export", with(export_args, "network", chars(41)), false},
      {"template.project.export", without(export_args, "format"), false},
      {"template.fill", template_fill, true},
      {"template.fill", with(template_fill, "format", "carousel"), false},
      {"template.fill", with(template_fill, "texts", {{"slogan", "x"}}), false},
      {"template.fill", with(template_fill, "texts", {{"title", chars(501)}}), false},
      {"template.fill", with(template_fill, "texts", seven), true},
  });
}

TEST(ToolSchemaCases, CampaignTools) {
  const json four{{"title", "کمپین"}, {"kinds", json::array({"post"})}, {"from", "2026-10-26"}, {"to", "2026-11-01"}};
  const std::vector<std::pair<json, bool>> cases = {
      {four, true},
      {without(four, "title"), false},
      {without(four, "kinds"), false},
      {without(four, "from"), false},
      {without(four, "to"), false},
      {with(four, "budget", 5), false},
      {with(four, "backdrop", {{"color", "#ffffff"}}), false},
      {with(four, "title", ""), false},
      {with(four, "title", chars(80, kFa)), true},
      {with(four, "title", chars(81, kFa)), false},
      {with(four, "kinds", json::array()), false},
      {with(four, "kinds", json::array({"post", "post"})), false},
      {with(four, "kinds", json::array({"article"})), false},
      {with(four, "kinds", json::array({"post", "story", "carousel"})), true},
      {with(four, "from", "2026-1-05"), false},
      {with(four, "to", "2026/11/01"), false},
      {with(four, "from", "2026-13-01"), true},
      {with(four, "scenario", "flash_sale"), true},
      {with(four, "scenario", ""), false},
      {with(four, "scenario", "Sale"), false},
      {with(four, "scenario", "sale2"), false},
      {with(four, "scenario", "flash-sale"), false},
      {with(four, "scenario", chars(41)), false},
      {with(four, "answers", members(12)), true},
      {with(four, "answers", members(13)), false},
      {with(four, "answers", {{"discount", chars(601)}}), false},
      {with(four, "answers", {{"discount", 20}}), false},
      {with(four, "answers", {{"discount", json::array({"x"})}}), false},
      {with(four, "product_ids", json::array()), false},
      {with(four, "product_ids", ids(100)), true},
      {with(four, "product_ids", ids(101)), false},
      {with(four, "product_ids", json::array({"p1", "p1"})), true},
      {with(four, "product_ids", json::array({""})), false},
      {with(four, "limit", 0), false},
      {with(four, "limit", 31), false},
      {with(four, "limit", 1), true},
      {with(four, "limit", 30), true},
      {with(four, "limit", 2.5), false},
      {with(four, "limit", "5"), false},
      {with(four, "backdrop", json::object()), true},
      {with(four, "backdrop", {{"style_id", ""}}), false},
      {with(four, "backdrop", {{"style_id", chars(41)}}), false},
      {with(four, "backdrop", {{"per_product", "true"}}), false},
      {with(four, "notes", ""), true},
      {with(four, "notes", chars(2001)), false},
  };
  // campaign.run accepts and refuses exactly what campaign.plan does.
  std::vector<Case> both;
  for (const auto& [args, ok] : cases) {
    both.push_back({"campaign.plan", args, ok});
    both.push_back({"campaign.run", args, ok});
  }
  check(both);
}

TEST(ToolSchemaCases, RecipeTools) {
  const json save{{"title_fa", "دستور"}, {"kinds", json::array({"post"})}};
  const json run{{"recipe_id", "r1"}, {"product_ids", json::array({"p1"})}};
  check({
      {"recipe.list", kEmpty, true},
      {"recipe.list", {{"a", 1}}, false},
      {"recipe.save", save, true},
      {"recipe.save", without(save, "title_fa"), false},
      {"recipe.save", without(save, "kinds"), false},
      {"recipe.save", with(save, "kinds", json::array({"article"})), true},
      {"recipe.save", with(save, "kinds", json::array({"post", "story", "carousel", "article"})), true},
      {"recipe.save", with(save, "kinds", json::array()), false},
      {"recipe.save", with(save, "kinds", json::array({"story", "story"})), false},
      {"recipe.save", with(save, "templates", {{"post", "t1"}}), true},
      {"recipe.save", with(save, "templates", {{"post", "t1"}, {"story", json::array({"t2", "t3"})}}), true},
      {"recipe.save", with(save, "templates", {{"carousel", "t1"}}), false},
      {"recipe.save", with(save, "templates", {{"article", "t1"}}), false},
      {"recipe.save", with(save, "templates", {{"post", json::array()}}), false},
      {"recipe.save", with(save, "templates", {{"post", ids(51)}}), false},
      {"recipe.save", with(save, "templates", {{"post", json::array({"t1", "t1"})}}), false},
      {"recipe.save", with(save, "templates", {{"post", ""}}), false},
      {"recipe.save", with(save, "templates", {{"post", 5}}), false},
      {"recipe.save", with(save, "templates", {{"story", ids(50)}}), true},
      {"recipe.save", with(save, "schedule", "true"), false},
      {"recipe.save", with(save, "schedule", false), true},
      {"recipe.save", with(save, "scenario", "flash_sale"), true},
      {"recipe.save", with(save, "scenario", "Flash"), false},
      {"recipe.save", with(save, "answers", members(13)), false},
      {"recipe.save", with(save, "answers", {{"discount", chars(601)}}), false},
      {"recipe.save", with(save, "backdrop", json::object()), true},
      {"recipe.save", with(save, "backdrop", {{"prompt", "x"}}), false},
      {"recipe.save", with(save, "backdrop", {{"style_id", ""}}), false},
      {"recipe.save", with(save, "notes", ""), true},
      {"recipe.save", with(save, "notes", chars(2001)), false},
      {"recipe.run", run, true},
      {"recipe.run", without(run, "recipe_id"), false},
      {"recipe.run", without(run, "product_ids"), false},
      {"recipe.run", with(run, "recipe_id", ""), false},
      {"recipe.run", with(run, "recipe_id", chars(61)), false},
      {"recipe.run", with(run, "recipe_id", chars(60)), true},
      {"recipe.run", with(run, "product_ids", json::array()), false},
      {"recipe.run", with(run, "product_ids", ids(101)), false},
      {"recipe.run", with(run, "product_ids", json::array({"p1", "p1"})), true},
      {"recipe.run", with(run, "answers", members(13)), false},
      {"recipe.run", with(run, "notes", chars(2001)), false},
  });
}

TEST(ToolSchemaCases, CatalogTools) {
  const json product{{"product_id", "p1"}};
  const json merge{{"into", "p1"}, {"from", json::array({"p2"})}};
  const json make{{"product_ids", json::array({"p1"})}, {"kinds", json::array({"post"})}};
  check({
      {"catalog.make_status", kEmpty, true},
      {"catalog.list", {{"limit", 5}}, false},
      {"catalog.folders", {{"a", 1}}, false},
      {"catalog.read", with(product, "name", "x"), false},
      {"catalog.read", kEmpty, false},
      {"catalog.update", kEmpty, false},
      {"catalog.update_price", kEmpty, false},
      {"catalog.read", {{"product_id", chars(101)}}, false},
      {"catalog.read", {{"product_id", chars(100)}}, true},
      {"catalog.update", product, true},
      {"catalog.update", with(product, "name", ""), false},
      {"catalog.update", with(product, "name", chars(81)), false},
      {"catalog.update", with(product, "name", chars(80)), true},
      {"catalog.update", with(with(product, "category", ""), "details", ""), true},
      {"catalog.update", with(product, "category", chars(61)), false},
      {"catalog.update", with(product, "details", chars(2001)), false},
      {"catalog.update", with(product, "colors", json::array()), true},
      {"catalog.update", with(product, "colors", ids(13)), false},
      {"catalog.update", with(product, "colors", json::array({""})), false},
      {"catalog.update", with(product, "colors", json::array({chars(31)})), false},
      {"catalog.update", with(product, "colors", json::array({"بژ", "بژ"})), true},
      {"catalog.update", with(product, "price", "1"), false},
      {"catalog.update_price", product, true},
      {"catalog.update_price", with(product, "price", 1200000), false},
      {"catalog.update_price", with(product, "price", ""), false},
      {"catalog.update_price", with(product, "old_price", ""), false},
      {"catalog.update_price", with(product, "price", chars(61)), false},
      {"catalog.update_price", with(product, "in_stock", "yes"), false},
      {"catalog.merge", merge, true},
      {"catalog.merge", without(merge, "into"), false},
      {"catalog.merge", without(merge, "from"), false},
      {"catalog.merge", with(merge, "from", json::array()), false},
      {"catalog.merge", with(merge, "from", ids(21)), false},
      {"catalog.merge", with(merge, "from", ids(20)), true},
      {"catalog.merge", with(merge, "from", json::array({"p2", "p2"})), false},
      {"catalog.merge", with(merge, "from", json::array({"p1"})), true},
      {"catalog.make", make, true},
      {"catalog.make", without(make, "product_ids"), false},
      {"catalog.make", without(make, "kinds"), false},
      {"catalog.make", with(make, "product_ids", ids(101)), false},
      {"catalog.make", with(make, "product_ids", ids(100)), true},
      {"catalog.make", with(make, "product_ids", json::array({"p1", "p1"})), true},
      {"catalog.make", with(make, "kinds", json::array()), false},
      {"catalog.make", with(make, "kinds", json::array({"reel"})), false},
      {"catalog.make", with(make, "kinds", json::array({"post", "post"})), false},
      {"catalog.make", with(make, "kinds", json::array({"post", "story", "carousel", "article"})), true},
      {"catalog.make", with(make, "scenario", "New"), false},
      {"catalog.make", with(make, "scenario", "sale2"), false},
      {"catalog.make", with(make, "scenario", "flash-sale"), false},
      {"catalog.make", with(make, "scenario", "flash sale"), false},
      {"catalog.make", with(make, "scenario", ""), false},
      {"catalog.make", with(make, "scenario", chars(41)), false},
      {"catalog.make", with(make, "answers", members(12)), true},
      {"catalog.make", with(make, "answers", members(13)), false},
      {"catalog.make", with(make, "answers", {{"discount", 20}}), false},
      {"catalog.make", with(make, "answers", {{"discount", chars(601)}}), false},
      {"catalog.make", with(make, "answers", {{"discount", ""}}), true},
      {"catalog.make", with(make, "backdrop", json::object()), true},
      {"catalog.make", with(make, "backdrop", {{"color", "#ffffff"}}), false},
      {"catalog.make", with(make, "backdrop", {{"style_id", ""}}), false},
      {"catalog.make", with(make, "templates", {{"carousel", "t1"}}), false},
      {"catalog.make", with(make, "templates", {{"post", "t1"}, {"story", json::array({"t2"})}}), true},
      {"catalog.make", with(make, "templates", {{"story", json::array()}}), false},
      {"catalog.make", with(make, "templates", {{"story", json::array({"t1", "t1"})}}), false},
      {"catalog.make", with(make, "templates", {{"story", ids(51)}}), false},
  });
}

TEST(ToolSchemaCases, PhotoAndImageEngineTools) {
  const json fix{{"session_id", "s1"}, {"attempt", 1}};
  const json rect{{"kind", "rect"}, {"x", 0.1}, {"y", 0.1}, {"w", 0.5}, {"h", 0.5}};
  const json brush{{"kind", "brush"}, {"size", 0.01}, {"points", points(1)}};
  const auto marks = [&](json mark) { return with(fix, "marks", json::array({std::move(mark)})); };
  const json answer{{"question", "q"}, {"answer", "a"}};
  const json make{{"folder", "photos"},
                  {"photo", "a.jpg"},
                  {"network", "instagram"},
                  {"format", "post"},
                  {"backdrop", {{"kind", "color"}, {"color", "#f3e6d3"}}}};
  const auto backdrop = [&](json b) { return with(make, "backdrop", std::move(b)); };
  const json refine{{"text", "x"}, {"network", "instagram"}, {"format", "post"}};
  const json queue{{"photo_step", "s1"}, {"caption", "x"}, {"title", "t"}, {"account_ids", json::array({"a1"})}};
  std::vector<Case> cases;
  for (const char* bare : {"photo.status", "comfy.start", "photo.sessions", "image.engines", "photo.fix.memory",
                           "comfy.updates", "comfy.status", "localai.status"}) {
    cases.push_back({bare, kEmpty, true});
    cases.push_back({bare, {{"folder", "x"}}, false});
  }
  const std::vector<Case> more = {
      {"photo.fix.plan", marks(with(rect, "color", "#ffffff")), false},
      {"photo.make", backdrop({{"kind", "color"}, {"color", "#ffffff"}, {"prompt", "x"}}), false},
      {"photo.prompt.refine", with(refine, "text", chars(1200, kFa)), true},
      {"photo.prompt.refine", with(refine, "text", chars(1201, kFa)), false},
      {"photo.fix.plan", fix, true},
      {"photo.fix.plan", with(fix, "attempt", 1000), true},
      {"photo.fix.plan", with(fix, "attempt", 0), false},
      {"photo.fix.plan", with(fix, "attempt", 1001), false},
      {"photo.fix.plan", with(fix, "attempt", 2.5), false},
      {"photo.fix.plan", without(fix, "attempt"), false},
      {"photo.in_template", {{"session_id", "s1"}, {"template_id", "t1"}}, true},
      {"photo.in_template", {{"session_id", "s1"}, {"template_id", "t1"}, {"attempt", 0}}, false},
      {"photo.fix.plan", marks({{"kind", "brush"}}), true},
      {"photo.fix.plan", marks({{"kind", "pin"}}), true},
      {"photo.fix.plan", marks({{"x", 0.5}}), false},
      {"photo.fix.plan", marks({{"kind", "circle"}}), false},
      {"photo.fix.plan", with(fix, "marks", json::array()), true},
      {"photo.fix.plan", with(fix, "marks", json(std::vector<json>(12, rect))), true},
      {"photo.fix.plan", with(fix, "marks", json(std::vector<json>(13, rect))), false},
      {"photo.fix.plan", marks(with(rect, "x", 1)), true},
      {"photo.fix.plan", marks(with(rect, "x", 1.01)), false},
      {"photo.fix.plan", marks(with(brush, "size", 0.002)), true},
      {"photo.fix.plan", marks(with(brush, "size", 0.3)), true},
      {"photo.fix.plan", marks(with(brush, "size", 0.001)), false},
      {"photo.fix.plan", marks(with(brush, "size", 0.31)), false},
      {"photo.fix.plan", marks(with(brush, "points", json::array({json::array({0.5})}))), false},
      {"photo.fix.plan", marks(with(brush, "points", json::array({json::array({0.1, 0.2, 0.3})}))), false},
      {"photo.fix.plan", marks(with(brush, "points", points(2000))), true},
      {"photo.fix.plan", marks(with(brush, "points", points(2001))), false},
      {"photo.fix.plan", marks(with(brush, "points", json::array({json::array({0.5, 1.2})}))), false},
      {"photo.fix.plan", with(fix, "note", ""), true},
      {"photo.fix.plan", with(fix, "note", chars(1201)), false},
      {"photo.fix.plan", marks(with(rect, "note", chars(201))), false},
      {"photo.fix.propose", with(fix, "answers", json(std::vector<json>(3, answer))), true},
      {"photo.fix.propose", with(fix, "answers", json(std::vector<json>(4, answer))), false},
      {"photo.fix.propose", with(fix, "answers", json::array({with(answer, "question", "")})), false},
      {"photo.fix.propose", with(fix, "answers", json::array({without(answer, "answer")})), false},
      {"photo.make", make, true},
      {"photo.make", backdrop({{"kind", "color"}, {"color", "#F3E6D3"}}), true},
      {"photo.make", backdrop({{"kind", "color"}, {"color", "#f3e6d"}}), false},
      {"photo.make", backdrop({{"kind", "color"}, {"color", "f3e6d3"}}), false},
      {"photo.make", backdrop({{"kind", "generate"}, {"prompt", ""}}), false},
      {"photo.make", backdrop({{"kind", "generate"}, {"prompt", chars(1200)}}), true},
      {"photo.make", backdrop({{"kind", "generate"}, {"prompt", chars(1201)}}), false},
      {"photo.make", backdrop({{"kind", "image"}, {"prompt", "x"}}), false},
      {"photo.make", backdrop({{"kind", "generate"}, {"color", "#ffffff"}}), false},
      {"photo.make", with(make, "format", "reel"), false},
      {"photo.make", with(make, "network", chars(41)), false},
      {"photo.make", without(make, "folder"), false},
      {"photo.make", without(make, "photo"), false},
      {"photo.make", without(make, "network"), false},
      {"photo.make", without(make, "format"), false},
      {"photo.make", without(make, "backdrop"), false},
      {"photo.queue.add", queue, true},
      {"photo.queue.add", with(queue, "photo_step", "s999"), true},
      {"photo.queue.add", with(queue, "photo_step", "s1000"), false},
      {"photo.queue.add", with(queue, "photo_step", "s"), false},
      {"photo.queue.add", with(queue, "photo_step", "S1"), false},
      {"photo.queue.add", with(queue, "caption", chars(5000)), true},
      {"photo.queue.add", with(queue, "caption", chars(5001)), false},
      {"photo.queue.add", with(queue, "caption", {{"from_step", "s2"}}), true},
      {"photo.queue.add", with(queue, "account_ids", json::array()), false},
      {"photo.queue.add", with(queue, "account_ids", ids(21)), false},
      {"photo.queue.add", with(queue, "account_ids", json::array({"a1", "a1"})), true},
      {"photo.queue.add", with(queue, "title", chars(201)), false},
      {"comfy.adopt", {{"folder", "ab"}}, false},
      {"comfy.adopt", {{"folder", "abc"}}, true},
      {"comfy.adopt", {{"folder", chars(401)}}, false},
      {"comfy.adopt", {{"folder", "abc"}, {"comfy_dir", ""}}, true},
      {"comfy.adopt", {{"comfy_dir", "abc"}}, false},
      {"photo.prompt.refine", refine, true},
      {"photo.prompt.refine", with(refine, "folder", ""), false},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  check(cases);
}

TEST(ToolSchemaCases, WorkLibraryProductionAndOccasionTools) {
  const json files{{"files", json::array({"IMG_1.jpg"})}};
  const json stage = with(files, "stage", "cutout");
  check({
      {"library.list", kEmpty, true},
      {"library.list", {{"folder", "x"}}, false},
      {"library.list", {{"states", json::array({"raw", "raw"})}}, false},
      {"library.list", {{"states", json::array({"approved"})}}, false},
      {"library.list",
       {{"states", json::array({"raw", "selected", "rejected", "cutout", "edited", "templated", "ready"})}},
       true},
      {"library.list", {{"states", json::array()}}, true},
      {"library.list", {{"min_priority", -1}}, false},
      {"library.list", {{"min_priority", 4}}, false},
      {"library.list", {{"min_priority", 0}}, true},
      {"library.list", {{"min_priority", 3}}, true},
      {"library.list", {{"min_priority", 1.5}}, false},
      {"library.list", {{"limit", 0}}, false},
      {"library.list", {{"limit", 51}}, false},
      {"library.list", {{"limit", 50}}, true},
      {"library.list", {{"product", ""}}, true},
      {"library.list", {{"product", chars(81)}}, false},
      {"library.list", {{"campaign", ""}}, false},
      {"library.list", {{"campaign", chars(101)}}, false},
      {"library.list", {{"tag", ""}}, false},
      {"library.list", {{"tag", chars(30)}}, true},
      {"library.list", {{"tag", chars(31)}}, false},
      {"library.list", {{"text", ""}}, false},
      {"library.list", {{"text", chars(100)}}, true},
      {"library.list", {{"text", chars(101)}}, false},
      {"library.list", {{"shoot", ""}}, false},
      {"library.mark", kEmpty, false},
      {"library.mark", files, true},
      {"library.mark", {{"files", json::array()}}, false},
      {"library.mark", {{"files", ids(100)}}, true},
      {"library.mark", {{"files", ids(101)}}, false},
      {"library.mark", {{"files", json::array({"a.jpg", "a.jpg"})}}, true},
      {"library.mark", {{"files", json::array({""})}}, false},
      {"library.mark", {{"files", json::array({chars(301)})}}, false},
      {"library.mark", with(files, "state", "cutout"), false},
      {"library.mark", with(files, "state", "ready"), false},
      {"library.mark", with(files, "state", "rejected"), true},
      {"library.mark", with(files, "priority", 4), false},
      {"library.mark", with(with(files, "product", ""), "campaign", ""), true},
      {"library.mark", with(files, "campaign", chars(101)), false},
      {"library.mark", with(files, "add_tag", ""), false},
      {"library.mark", with(files, "add_tag", chars(30)), true},
      {"library.mark", with(files, "remove_tag", chars(31)), false},
      {"library.stage", files, false},
      {"library.stage", {{"stage", "edit"}}, false},
      {"library.stage", stage, true},
      {"library.stage", with(stage, "stage", "edit"), true},
      {"library.stage", with(stage, "stage", "repaint"), false},
      {"library.stage", with(stage, "color", "#A0b1C2"), true},
      {"library.stage", with(stage, "color", "#abc"), false},
      {"library.stage", with(stage, "color", "a0b1c2"), false},
      {"library.stage", with(stage, "color", "#a0b1c2 "), false},
      {"library.stage", with(stage, "color", "#a0b1g2"), false},
      {"library.stage", with(stage, "prompt", ""), false},
      {"library.stage", with(stage, "prompt", chars(1200)), true},
      {"library.stage", with(stage, "prompt", chars(1201)), false},
      {"library.stage", with(stage, "format", "reel"), false},
      {"production.jobs", kEmpty, true},
      {"production.jobs", {{"limit", 0}}, false},
      {"production.jobs", {{"limit", 1}}, true},
      {"production.jobs", {{"limit", 100}}, true},
      {"production.jobs", {{"limit", 101}}, false},
      {"production.jobs", {{"limit", 2.5}}, false},
      {"production.jobs", {{"limit", "5"}}, false},
      {"production.jobs", {{"state", "done"}}, false},
      {"production.resume", kEmpty, false},
      {"production.resume", {{"job_id", ""}}, false},
      {"production.resume", {{"job_id", chars(100)}}, true},
      {"production.resume", {{"job_id", chars(101)}}, false},
      {"production.resume", {{"job_id", "not-a-uuid"}}, true},
      {"scenario.list", kEmpty, true},
      {"scenario.list", {{"per", "product"}}, false},
      {"occasion.upcoming", kEmpty, true},
      {"occasion.upcoming", {{"horizon_days", 0}}, false},
      {"occasion.upcoming", {{"horizon_days", 1}}, true},
      {"occasion.upcoming", {{"horizon_days", 365}}, true},
      {"occasion.upcoming", {{"horizon_days", 366}}, false},
      {"occasion.upcoming", {{"horizon_days", 7.5}}, false},
  });
}

TEST(ToolSchemaCases, TeamTools) {
  const json approval{
      {"title", "t"}, {"object_type", "draft"}, {"object_id", "d1"}, {"assignee_kind", "user"}, {"assignee", "u1"}};
  const json comment{{"object_type", "draft"}, {"object_id", "d1"}, {"body", "b"}};
  std::vector<Case> cases = {
      {"team.tasks", kEmpty, true},
      {"team.tasks", {{"status", ""}, {"assignee", ""}}, true},
      {"team.tasks", {{"status", "cancelled"}}, true},
      {"team.tasks", {{"status", "canceled"}}, false},
      {"team.tasks", {{"assignee", "user"}}, false},
      {"team.tasks", {{"status", nullptr}}, false},
      {"team.tasks", {{"assignee", 1}}, false},
      {"team.tasks", {{"status", true}}, false},
      {"team.task.create", {{"title", "t"}}, true},
      {"team.task.create", kEmpty, false},
      {"team.task.create", {{"title", ""}}, false},
      {"team.task.create", {{"title", chars(200)}}, true},
      {"team.task.create", {{"title", chars(201)}}, false},
      {"team.approval.request", with(approval, "title", chars(201)), false},
      {"team.task.create", {{"title", "t"}, {"assignee_kind", "none"}}, true},
      {"team.task.create", {{"title", "t"}, {"assignee_kind", "assistant"}}, true},
      {"team.approval.request", with(approval, "assignee_kind", "none"), false},
      {"team.approval.request", with(approval, "assignee_kind", "assistant"), false},
      {"team.approval.request", with(approval, "assignee_kind", "role"), true},
      {"team.task.create", {{"title", "t"}, {"assignee_kind", "user"}}, true},
      {"team.task.create", {{"title", "t"}, {"assignee", ""}}, true},
      {"team.approval.request", without(approval, "assignee"), false},
      {"team.approval.request", with(approval, "assignee", ""), false},
      {"team.task.create", {{"title", "t"}, {"detail", chars(600)}}, true},
      {"team.task.create", {{"title", "t"}, {"detail", chars(601)}}, false},
      {"team.task.create", {{"title", "t"}, {"detail", ""}}, true},
      {"team.approval.request", with(approval, "assignee", chars(100)), true},
      {"team.approval.request", with(approval, "assignee", chars(101)), false},
      {"team.task.create", {{"title", "t"}, {"assignee", chars(101)}}, false},
      {"team.approval.request", with(approval, "object_id", chars(101)), false},
      {"team.comment.add", with(comment, "object_id", ""), false},
      {"team.approval.request", approval, true},
      {"team.comment.add", comment, true},
      {"team.approval.request", with(approval, "object_type", "task"), false},
      {"team.approval.request", with(approval, "object_type", "workflow"), false},
      {"team.comment.add", with(comment, "object_type", "task"), true},
      {"team.comment.add", with(comment, "object_type", "workflow"), true},
      {"team.approval.request", with(approval, "object_type", "Draft"), false},
      {"team.comment.add", with(comment, "object_type", "Draft"), false},
      {"team.comment.add", with(comment, "body", ""), false},
      {"team.comment.add", with(comment, "body", chars(1000)), true},
      {"team.comment.add", with(comment, "body", chars(1001)), false},
  };
  for (const char* key : {"title", "object_type", "object_id", "assignee_kind", "assignee"}) {
    cases.push_back({"team.approval.request", without(approval, key), false});
  }
  for (const char* key : {"object_type", "object_id", "body"})
    cases.push_back({"team.comment.add", without(comment, key), false});
  for (const char* bare : {"access.permissions", "activity.recent", "team.members", "team.notifications"}) {
    cases.push_back({bare, {{"all", true}}, false});
  }
  check(cases);
}

TEST(ToolSchemaCases, SecretaryTaskAndBrainTools) {
  const json task{{"kind", "task"}, {"title", "t"}};
  std::vector<Case> cases = {
      {"tasks.add", task, true},
      {"tasks.add", without(task, "kind"), false},
      {"tasks.add", without(task, "title"), false},
      {"tasks.add", with(task, "kind", "reminder"), true},
      {"tasks.add", with(task, "kind", "Task"), false},
      {"tasks.add", with(task, "kind", 1), false},
      {"tasks.add", with(task, "title", ""), false},
      {"tasks.add", with(task, "title", chars(200)), true},
      {"tasks.add", with(task, "title", chars(201)), false},
      {"tasks.add", with(task, "detail", chars(600)), true},
      {"tasks.add", with(task, "detail", chars(601)), false},
      {"tasks.add", with(task, "detail", ""), true},
      {"tasks.add", with(task, "due_date", "2026-10-26"), true},
      {"tasks.add", with(task, "due_date", "2026-10-6"), false},
      {"tasks.add", with(task, "due_date", "2026/10/26"), false},
      {"tasks.add", with(task, "due_date", "26-10-2026"), false},
      {"tasks.add", with(task, "due_date", "2026-13-01"), true},
      {"tasks.add", with(task, "due_time", "10:00"), true},
      {"tasks.add", with(task, "due_time", "9:00"), false},
      {"tasks.add", with(task, "due_time", "10:00:00"), false},
      {"tasks.add", with(task, "due_time", "10.00"), false},
      {"tasks.add", with(task, "due_time", "25:00"), true},
      {"tasks.add", with(with(task, "kind", "reminder"), "due_time", "10:00"), true},
      {"tasks.done", kEmpty, false},
      {"tasks.done", {{"id", ""}}, false},
      {"tasks.done", {{"id", chars(100)}}, true},
      {"tasks.done", {{"id", chars(101)}}, false},
      {"brain.decisions", kEmpty, true},
      {"brain.approvals", kEmpty, true},
      {"brain.notes", kEmpty, true},
      {"brain.notes", {{"only_actions", true}}, false},
      {"brain.decisions", {{"all", true}}, false},
      {"brain.scenarios", {{"ask", chars(300)}}, true},
      {"brain.scenarios", {{"ask", chars(301)}}, false},
      {"brain.scenarios", {{"ask", ""}}, true},
      {"brain.actions", {{"state", "cancelled"}}, true},
      {"brain.actions", {{"state", "canceled"}}, false},
      {"brain.actions", {{"state", ""}}, false},
  };
  for (const json& wrong : {json("true"), json(1), json(nullptr)}) {
    cases.push_back({"brain.decisions", {{"only_actions", wrong}}, false});
    cases.push_back({"brain.approvals", {{"all", wrong}}, false});
    cases.push_back({"brain.notes", {{"all", wrong}}, false});
  }
  for (const char* bare : {"secretary.briefing", "secretary.today", "tasks.list", "brain.status",
                           "brain.contact_policy", "brain.playbooks", "phone.line", "phone.team"}) {
    cases.push_back({bare, kEmpty, true});
    cases.push_back({bare, {{"all", true}}, false});
  }
  check(cases);
}

TEST(ToolSchemaCases, WebResearchAndBrandTools) {
  std::vector<Case> cases;
  for (const char* web : {"web.read", "web.brand_facts"}) {
    const std::vector<Case> url = {
        {web, kEmpty, false},
        {web, {{"url", "ab"}}, false},
        {web, {{"url", "abc"}}, true},
        {web, {{"url", chars(2000)}}, true},
        {web, {{"url", chars(2001)}}, false},
        {web, {{"url", "http://example.com"}}, true},
        {web, {{"url", "example.com"}}, true},
        {web, {{"url", "example.com"}, {"depth", 1}}, false},
    };
    cases.insert(cases.end(), url.begin(), url.end());
  }
  const std::vector<Case> more = {
      {"web.search", {{"query", "a"}}, false},
      {"web.search", {{"query", "ab"}}, true},
      {"web.search", {{"query", chars(200)}}, true},
      {"web.search", {{"query", chars(201)}}, false},
      {"web.search", {{"query", "ab"}, {"count", 0}}, false},
      {"web.search", {{"query", "ab"}, {"count", 11}}, false},
      {"web.search", {{"query", "ab"}, {"count", 1}}, true},
      {"web.search", {{"query", "ab"}, {"count", 10}}, true},
      {"web.search", {{"query", "ab"}, {"count", 2.5}}, false},
      {"web.search", {{"query", "ab"}, {"count", "5"}}, false},
      {"social.public", {{"network", "instagram"}, {"who", "x"}}, true},
      {"social.public", {{"network", "Telegram"}, {"who", "x"}}, false},
      {"social.public", {{"network", "x2"}, {"who", "x"}}, false},
      {"social.public", {{"network", "you-tube"}, {"who", "x"}}, false},
      {"social.public", {{"network", "x"}, {"who", "x"}}, false},
      {"social.public", {{"network", chars(31)}, {"who", "x"}}, false},
      {"social.public", {{"network", "telegram"}, {"who", ""}}, false},
      {"social.public", {{"network", "telegram"}, {"who", chars(300)}}, true},
      {"social.public", {{"network", "telegram"}, {"who", chars(301)}}, false},
      {"social.public", {{"who", "x"}}, false},
      {"social.public", {{"network", "telegram"}}, false},
      {"research.overview", kEmpty, true},
      {"research.overview", {{"q", "x"}}, false},
      {"account.insights", {{"network", "x"}}, false},
      {"research.note", {{"summary", "s"}}, true},
      {"research.note", {{"summary", ""}}, false},
      {"research.note", {{"summary", chars(2000)}}, true},
      {"research.note", {{"summary", chars(2001)}}, false},
      {"research.note", {{"summary", "s"}, {"source_url", ""}}, true},
      {"research.note", {{"summary", "s"}, {"source_url", chars(301)}}, false},
      {"research.note", {{"summary", "s"}, {"assumption", "true"}}, false},
      {"research.note", {{"summary", "s"}, {"competitor_id", chars(101)}}, false},
      {"research.note", {{"summary", "s"}, {"about", chars(201)}}, false},
      {"web.read_results", {{"from_step", "s1"}}, true},
      {"web.read_results", {{"from_step", "s0"}}, true},
      {"web.read_results", {{"from_step", "s999"}}, true},
      {"web.read_results", {{"from_step", "s1000"}}, false},
      {"web.read_results", {{"from_step", "S1"}}, false},
      {"web.read_results", {{"from_step", "1"}}, false},
      {"web.read_results", {{"from_step", ""}}, false},
      {"web.read_results", {{"from_step", "s1"}, {"count", 0}}, false},
      {"web.read_results", {{"from_step", "s1"}, {"count", 4}}, false},
      {"web.read_results", {{"from_step", "s1"}, {"count", 3}}, true},
      {"brand.book.read", kEmpty, true},
      {"brand.book.read", {{"section", "x"}}, false},
      {"brand.memory.search", kEmpty, true},
      {"brand.memory.search", {{"query", ""}}, true},
      {"brand.memory.search", {{"query", chars(300)}}, true},
      {"brand.memory.search", {{"query", chars(301)}}, false},
      {"brand.memory.search", {{"kind", "campaign_note"}}, true},
      {"brand.memory.search", {{"kind", "caption"}}, false},
      {"brand.memory.search", {{"kind", ""}}, false},
      {"brand.memory.search", {{"kind", 1}}, false},
      {"brand.memory.hide", {{"id", "m1"}}, false},
      {"brand.memory.hide", {{"hidden", true}}, false},
      {"brand.memory.hide", {{"id", ""}, {"hidden", true}}, false},
      {"brand.memory.hide", {{"id", chars(80)}, {"hidden", true}}, true},
      {"brand.memory.hide", {{"id", chars(81)}, {"hidden", true}}, false},
      {"brand.memory.hide", {{"id", "m1"}, {"hidden", false}}, true},
      {"brand.memory.hide", {{"id", "m1"}, {"hidden", "false"}}, false},
      {"brand.rule.propose", {{"scope", "all"}, {"text", "t"}}, true},
      {"brand.rule.propose", {{"scope", "post"}, {"text", "t"}}, false},
      {"brand.rule.propose", {{"text", "t"}}, false},
      {"brand.rule.propose", {{"scope", "all"}}, false},
      {"brand.rule.propose", {{"scope", "all"}, {"text", ""}}, false},
      {"brand.rule.propose", {{"scope", "all"}, {"text", chars(400)}}, true},
      {"brand.rule.propose", {{"scope", "all"}, {"text", chars(401)}}, false},
      {"brand.rule.propose", {{"scope", "all"}, {"text", chars(400, kFa)}}, true},
      {"brand.rule.propose", {{"scope", "all"}, {"text", chars(401, kFa)}}, false},
      {"brand.knowledge", kEmpty, true},
      {"brand.knowledge", {{"state", "needs_scope"}}, true},
      {"brand.knowledge", {{"state", "draft"}}, false},
      {"brand.knowledge", {{"ask", ""}}, true},
      {"brand.knowledge", {{"ask", chars(300)}}, true},
      {"brand.knowledge", {{"ask", chars(301)}}, false},
      {"brand.contact.save", {{"from_step", "s12"}}, true},
      {"brand.contact.save", {{"from_step", "s1000"}}, false},
      {"brand.contact.save", {{"from_step", "S1"}}, false},
      {"brand.contact.save", {{"from_step", ""}}, false},
      {"brand.contact.save", {{"from_step", "s2"}, {"fact", "phone"}}, false},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const char* state : {"all", "candidate", "approved", "suspended", "stale", "retired"}) {
    cases.push_back({"brand.knowledge", {{"state", state}}, true});
  }
  check(cases);
}

TEST(ToolSchemaCases, PostBatchOnboardingTutorialUsageAndSupportTools) {
  const json caption{{"network", "instagram"}, {"format", "post"}, {"brief", "b"}};
  const json queue{{"project_id", "p1"}, {"network", "instagram"}, {"format", "post"},
                   {"caption", "c"},     {"title", "t"},           {"account_ids", json::array({"a1"})}};
  const json ticket{{"subject", "s"}, {"body", "bbb"}, {"kind", "billing"}};
  std::vector<Case> cases = {
      {"post.caption.generate", caption, true},
      {"post.caption.generate", without(caption, "network"), false},
      {"post.caption.generate", without(caption, "format"), false},
      {"post.caption.generate", without(caption, "brief"), false},
      {"post.caption.generate", with(caption, "brief", chars(600)), true},
      {"post.caption.generate", with(caption, "brief", chars(601)), false},
      {"post.caption.generate", with(caption, "brief", ""), false},
      {"post.caption.generate", with(caption, "network", ""), false},
      {"post.caption.generate", with(caption, "format", chars(41)), false},
      {"post.caption.generate", with(caption, "format", "any format"), true},
      {"post.queue.add", queue, true},
      {"post.queue.add", with(queue, "network", ""), false},
      {"post.queue.add", with(queue, "caption", {{"from_step", "s2"}}), true},
      {"post.queue.add", with(queue, "caption", chars(5000)), true},
      {"post.queue.add", with(queue, "caption", chars(5001)), false},
      {"post.queue.add", with(queue, "caption", {{"from_step", "s1000"}}), false},
      {"post.queue.add", with(queue, "account_ids", json::array()), false},
      {"post.queue.add", with(queue, "account_ids", ids(20)), true},
      {"post.queue.add", with(queue, "account_ids", ids(21)), false},
      {"post.queue.add", with(queue, "account_ids", json::array({"a1", "a1"})), true},
      {"post.queue.add", with(queue, "account_ids", json::array({""})), false},
      {"post.queue.add", with(queue, "title", chars(200)), true},
      {"post.queue.add", with(queue, "title", chars(201)), false},
      {"post.queue.add", with(queue, "title", ""), false},
      {"post.queue.add", with(queue, "schedule", true), false},
      {"post.queue.list", {{"status", "x"}}, false},
      {"batch.list", {{"status", "x"}}, false},
      {"tutorial.open", {{"lesson", "photo_studio"}}, true},
      {"tutorial.open", {{"lesson", "Photo_studio"}}, false},
      {"tutorial.open", {{"lesson", "photo-studio"}}, false},
      {"tutorial.open", {{"lesson", "photo2"}}, false},
      {"tutorial.open", {{"lesson", ""}}, false},
      {"tutorial.open", {{"lesson", chars(40)}}, true},
      {"tutorial.open", {{"lesson", chars(41)}}, false},
      {"tutorial.open", kEmpty, false},
      {"onboarding.answer", {{"id", chars(31)}, {"value", "v"}}, false},
      {"tutorial.open", {{"lesson", chars(31)}}, true},
      {"onboarding.answer", {{"id", "favourite_colour"}, {"value", "v"}}, true},
      {"onboarding.answer", {{"id", "goal"}, {"value", chars(600)}}, true},
      {"onboarding.answer", {{"id", "goal"}, {"value", chars(601)}}, false},
      {"onboarding.answer", {{"id", "goal"}, {"value", ""}}, false},
      {"onboarding.answer", {{"id", "goal"}, {"value", "a,b,c"}}, true},
      {"onboarding.answer", {{"id", "goal"}}, false},
      {"onboarding.answer", {{"value", "v"}}, false},
      {"onboarding.answer", {{"id", "goal"}, {"value", "v"}, {"note", "n"}}, false},
      {"help.search", {{"query", "a"}}, false},
      {"help.search", {{"query", "ab"}}, true},
      {"help.search", {{"query", chars(300)}}, true},
      {"help.search", {{"query", chars(301)}}, false},
      {"help.search", kEmpty, false},
      {"help.search", {{"query", "ab"}, {"limit", 3}}, false},
      {"support.ticket_draft", ticket, true},
      {"support.ticket_draft", with(ticket, "subject", chars(150)), true},
      {"support.ticket_draft", with(ticket, "subject", chars(151)), false},
      {"support.ticket_draft", with(ticket, "subject", ""), false},
      {"support.ticket_draft", with(ticket, "subject", "line one\nline two"), true},
      {"support.ticket_draft", with(ticket, "body", "ab"), false},
      {"support.ticket_draft", with(ticket, "body", chars(5000)), true},
      {"support.ticket_draft", with(ticket, "body", chars(5001)), false},
      {"support.ticket_draft", with(ticket, "kind", "question"), false},
      {"support.ticket_draft", without(ticket, "kind"), false},
      {"support.ticket_draft", with(ticket, "priority", "high"), false},
  };
  for (const char* batch : {"batch.read", "batch.run"}) {
    cases.push_back({batch, {{"batch_id", "b1"}}, true});
    cases.push_back({batch, kEmpty, false});
    cases.push_back({batch, {{"batch_id", chars(101)}}, false});
  }
  for (const char* usage : {"usage.mine", "usage.brand"}) {
    const std::vector<Case> by = {
        {usage, kEmpty, true},
        {usage, {{"by", ""}}, true},
        {usage, {{"by", "via"}}, true},
        {usage, {{"by", "week"}}, false},
        {usage, {{"by", "Kind"}}, false},
        {usage, {{"by", 1}}, false},
        {usage, {{"by", nullptr}}, false},
        {usage, {{"days", 1}}, true},
        {usage, {{"days", 90}}, true},
        {usage, {{"days", 0}}, false},
        {usage, {{"days", 91}}, false},
        {usage, {{"days", 7.5}}, false},
        {usage, {{"days", "7"}}, false},
    };
    cases.insert(cases.end(), by.begin(), by.end());
  }
  for (const char* bare : {"credit.left", "storage.space", "pricing.models", "support.tickets", "account.usage",
                           "models.connections", "tutorial.list", "setup.checklist", "onboarding.read"}) {
    cases.push_back({bare, kEmpty, true});
    cases.push_back({bare, {{"days", 7}}, false});
  }
  check(cases);
}

}  // namespace
}  // namespace agent
