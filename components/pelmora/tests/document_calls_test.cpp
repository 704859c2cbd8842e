// The shared documents against the fake store: the since cursor on the wire, pages and their
// bounds, guarded writes and deletions, and the entry reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "call_fixture.hpp"
#include "pelmora/document_calls.hpp"
#include "pelmora/reading.hpp"
#include "testing/fake_documents.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;

constexpr const char* kDocs = "/api/t/t1/businesses/b1/documents";

class Documents : public pelmora_test::CallTest {
 protected:
  testing_support::FakeDocuments store{cloud};
};

TEST(PlainDecimal, ShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {1.0, "1"},
      {1700000000.0, "1700000000"},
      {1e21, "1000000000000000000000"},
      {1.5e22, "15000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {-1.5, "-1.5"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
  };
  for (const auto& c : cases) {
    const std::string text = pelmora::plain_decimal(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
}

TEST_F(Documents, SinceOnTheWire) {
  struct Case {
    double since;
    std::string query;
  } cases[] = {{0.0, "kind=recipe&since=0"},
               {-0.0, "kind=recipe&since=0"},
               {2.5, "kind=recipe&since=2.5"},
               {1e21, "kind=recipe&since=1000000000000000000000"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(pelmora::fetch_documents_page(client, "recipe", c.since)) << c.since;
    EXPECT_EQ(last().query, c.query);
    EXPECT_EQ(last().path, kDocs);
  }
  cloud.clear_journal();
  for (double bad : {-1.0, -1e-300, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(pelmora::fetch_documents_page(client, "recipe", bad).error(), ClientErrorKind::InvalidOrigin) << bad;
  for (const char* kind : {"Recipe", "recipes", ""})
    EXPECT_EQ(pelmora::fetch_documents_page(client, kind, 0).error(), ClientErrorKind::InvalidOrigin) << kind;
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(Documents, PagesFollowTheCursor) {
  store.set_page_size(500);
  for (int i = 0; i < 1203; ++i) store.put("product", "p" + std::to_string(i), {{"n", i}});
  store.put("recipe", "r1", {{"n", 1}});
  // The paging of a sync: another page only after a full one whose next moved on.
  double since = 0;
  std::size_t seen = 0, pages = 0;
  while (true) {
    auto page = pelmora::fetch_documents_page(client, "product", since);
    ASSERT_TRUE(page);
    ++pages;
    seen += page->items.size();
    const bool more = page->items.size() == 500 && page->next > since;
    since = page->next;
    if (!more) break;
  }
  EXPECT_EQ(seen, 1203u);
  EXPECT_EQ(pages, 3u);
  EXPECT_EQ(since, 1000.0 + 1202);
  // Nothing newer: the same since comes back.
  auto empty = pelmora::fetch_documents_page(client, "product", since);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(empty->next, since);
}

TEST_F(Documents, PageAnswers) {
  const auto page = [](int n) {
    json items = json::array();
    for (int i = 0; i < n; ++i) items.push_back({{"id", "d" + std::to_string(i)}, {"revision", 1}});
    return items;
  };
  struct Case {
    std::string name;
    json answer;
    std::optional<std::size_t> items;
    double next = 7;
  } cases[] = {
      {"500 entries", {{"items", page(500)}, {"next", 9}}, 500, 9},
      {"501 entries", {{"items", page(501)}, {"next", 9}}, std::nullopt},
      {"no items", {{"next", 9}}, std::nullopt},
      {"items an object", {{"items", json::object()}}, std::nullopt},
      {"no next", {{"items", page(2)}}, 2, 7},
      {"next a string", {{"items", page(2)}, {"next", "9"}}, 2, 7},
      {"next a fraction", {{"items", page(2)}, {"next", 9.25}}, 2, 9.25},
      {"bad ids skipped",
       {{"items", {{{"id", "."}}, {{"id", std::string(101, 'd')}}, {{"id", 5}}, {{"id", "a b"}}, {{"id", "ok"}}}}, {"next", 8}},
       1, 8},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", kDocs, 200, c.answer.dump());
    auto got = pelmora::fetch_documents_page(client, "profile", 7);
    if (!c.items) {
      EXPECT_EQ(got.error(), ClientErrorKind::InvalidResponse) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->items.size(), *c.items) << c.name;
    EXPECT_EQ(got->next, c.next) << c.name;
  }
}

TEST(SharedDocument, EntryRules) {
  const auto read = [](const std::string& text) { return pelmora::read_shared_document(json::parse(text)); };
  auto d = read(R"({"id":"p:1","revision":3,"deleted":true,"updated":12.5,"updated_name":"سارا\u0001","body":{"a":1}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, "p:1");
  EXPECT_EQ(d->revision, 3);
  EXPECT_TRUE(d->deleted);
  EXPECT_EQ(d->updated, 12.5);
  EXPECT_EQ(d->updated_name, "سارا");
  EXPECT_EQ(d->body, json({{"a", 1}}));
  for (const char* text : {R"({"id":"p","revision":-3})", R"({"id":"p","revision":2.5})", R"({"id":"p","revision":0})",
                           R"({"id":"p"})"})
    EXPECT_EQ(read(text)->revision, 0) << text;
  EXPECT_FALSE(read(R"({"id":"p","deleted":1})")->deleted);
  EXPECT_FALSE(read(R"({"id":"p","body":{}})")->body);
  EXPECT_FALSE(read(R"({"id":"p","body":[1]})")->body);
  EXPECT_EQ(read(R"({"id":"p","updated_name":")" + std::string(120, 'n') + R"("})")->updated_name.size(), 100u);
  EXPECT_FALSE(read(R"({"id":" p"})"));
  EXPECT_FALSE(read(R"([])"));
}

TEST_F(Documents, GuardedWrites) {
  const json doc = {{"title", "کیک"}, {"a", {{"z", true}, {"b", nullptr}}}};
  auto first = pelmora::push_document(client, "recipe", "r-1", 0, doc);
  ASSERT_TRUE(first) << pelmora::kind_text(first.error());
  EXPECT_EQ(*first, 1);
  const auto r = last();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, std::string(kDocs) + "/recipe/r-1");
  EXPECT_EQ(r.body, R"({"expected_revision":0,"body":{"a":{"b":null,"z":true},"title":"کیک"}})");
  EXPECT_TRUE(r.header("idempotency-key"));
  EXPECT_EQ(store.get("recipe", "r-1")->body, doc);
  // The same expected revision again conflicts; the next one goes through.
  EXPECT_EQ(pelmora::push_document(client, "recipe", "r-1", 0, doc).error(), ClientErrorKind::ConnectionGone);
  EXPECT_EQ(*pelmora::push_document(client, "recipe", "r-1", 1, doc), 2);

  EXPECT_EQ(pelmora::delete_document(client, "recipe", "r-1", 1).error(), ClientErrorKind::ConnectionGone);
  EXPECT_EQ(pelmora::delete_document(client, "recipe", "nothing", 1).error(), ClientErrorKind::ConnectionGone);
  auto deleted = pelmora::delete_document(client, "recipe", "r-1", 2);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 3);
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().body, R"({"expected_revision":2})");
  EXPECT_TRUE(store.get("recipe", "r-1")->deleted);
}

TEST_F(Documents, RefusedBeforeSending) {
  // {"a":"…"} is the text and 8 bytes more.
  const json exact = {{"a", std::string(19992, 'x')}};
  const json over = {{"a", std::string(19993, 'x')}};
  EXPECT_TRUE(pelmora::push_document(client, "product", "p1", 0, exact));
  cloud.clear_journal();
  struct Case {
    std::string name;
    std::function<ClientErrorKind()> call;
  } cases[] = {
      {"document of 20001", [&] { return pelmora::push_document(client, "product", "p2", 0, over).error(); }},
      {"document not an object", [&] { return pelmora::push_document(client, "product", "p2", 0, json::array()).error(); }},
      {"push revision -1", [&] { return pelmora::push_document(client, "product", "p2", -1, exact).error(); }},
      {"push id ..", [&] { return pelmora::push_document(client, "product", "..", 0, exact).error(); }},
      {"push kind", [&] { return pelmora::push_document(client, "Product", "p2", 0, exact).error(); }},
      {"delete revision 0", [&] { return pelmora::delete_document(client, "product", "p1", 0).error(); }},
      {"delete id", [&] { return pelmora::delete_document(client, "product", "p/1", 1).error(); }},
      {"delete kind", [&] { return pelmora::delete_document(client, "products", "p1", 1).error(); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), ClientErrorKind::InvalidOrigin) << c.name;
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(Documents, RevisionAnswers) {
  const std::string path = std::string(kDocs) + "/product/p1";
  struct Case {
    std::string revision;
    std::optional<std::int64_t> push, del;  // none: kind 10
  } cases[] = {
      {"5", 5, 5},
      {"0", std::nullopt, 0},
      {"-1", std::nullopt, -1},
      {"3.0", std::nullopt, std::nullopt},
      {"\"4\"", std::nullopt, std::nullopt},
      {"9223372036854775807", 9223372036854775807, 9223372036854775807},
      {"9223372036854775808", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.answer("PUT", path, 200, R"({"revision":)" + c.revision + "}");
    cloud.answer("DELETE", path, 200, R"({"revision":)" + c.revision + "}");
    auto pushed = pelmora::push_document(client, "product", "p1", 0, json{{"a", 1}});
    auto deleted = pelmora::delete_document(client, "product", "p1", 1);
    if (c.push) {
      EXPECT_EQ(pushed.value_or(-99), *c.push) << c.revision;
    } else {
      EXPECT_EQ(pushed.error(), ClientErrorKind::InvalidResponse) << c.revision;
    }
    if (c.del) {
      EXPECT_EQ(deleted.value_or(-99), *c.del) << c.revision;
    } else {
      EXPECT_EQ(deleted.error(), ClientErrorKind::InvalidResponse) << c.revision;
    }
  }
}

}  // namespace
