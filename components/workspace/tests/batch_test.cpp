#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "batch_columns.hpp"
#include "store_fixture.hpp"
#include "workspace/batch.hpp"

namespace {

using workspace::detail::read_string_list;
using workspace::detail::read_string_map;
using workspace::detail::write_string_list;
using workspace::detail::write_string_map;

TEST(BatchColumns, WrittenCompactlyWithSortedKeysAndEscapes) {
  EXPECT_EQ(write_string_list({}).value(), "[]");
  EXPECT_EQ(write_string_list({"name", "price", "\u0646\u0627\u0645"}).value(),
            "[\"name\",\"price\",\"\u0646\u0627\u0645\"]");
  EXPECT_EQ(write_string_list({"a\"b\\c\n"}).value(), "[\"a\\\"b\\\\c\\n\"]");
  EXPECT_EQ(write_string_map({}).value(), "{}");
  // Ascending byte order: upper case before lower case, ASCII before Persian.
  EXPECT_EQ(write_string_map({{"b", "2"}, {"a", "1"}, {"B", "0"}, {"\u0627", "x"}}).value(),
            "{\"B\":\"0\",\"a\":\"1\",\"b\":\"2\",\"\u0627\":\"x\"}");
}

TEST(BatchColumns, RoundTrip) {
  const std::vector<std::string> list = {"", "x", "q\"uote", "\u200C", "line\nbreak", "\x01"};
  EXPECT_EQ(read_string_list(write_string_list(list).value()), list);
  const std::map<std::string, std::string> map = {{"", ""}, {"k", "v\\"}, {"\u0646\u0627\u0645", "\u06A9\u062A\u0627\u0628"}};
  EXPECT_EQ(read_string_map(write_string_map(map).value()), map);
}

TEST(BatchColumns, MalformedStoredValuesReadAsEmpty) {
  const char* lists[] = {"", "not json", "[1]", "[\"a\",1]", "[[\"a\"]]", "{\"a\":\"b\"}", "[\"a\"] x", "[\"a\"",
                         "null", "\"a\"", "[\"\xFF\"]"};
  for (const char* s : lists) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(read_string_list(s).empty());
  }
  const char* maps[] = {"", "{", "{\"a\":1}", "{\"a\":{\"b\":\"c\"}}", "[\"a\"]", "{\"a\":\"b\"},", "{\"a\":null}"};
  for (const char* s : maps) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(read_string_map(s).empty());
  }
  // White space around the value is fine, and a repeated key keeps the later value.
  EXPECT_EQ(read_string_list(" [ \"a\" ]\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(read_string_map("{\"k\":\"1\",\"k\":\"2\"}"), (std::map<std::string, std::string>{{"k", "2"}}));
}

using namespace workspace;
using wstest::kOtherScope;
using wstest::kScope;
using wstest::ok;

class BatchTest : public wstest::StoreTest {
 protected:
  // A batch of three items; returns the batch id and the item ids in position order.
  std::pair<std::string, std::vector<std::string>> three_items(const std::string& scope = kScope) {
    const std::vector<NewBatchItem> items = {
        {"first", "/img/1.png", {{"title", "One"}, {"price", "10"}}},
        {"second", std::nullopt, {}},
        {"third", "/img/3.png", {{"title", "Three"}}},
    };
    const auto id = ok(insert_batch(ws(), scope, "spring", {"title", "price"}, items));
    std::vector<std::string> item_ids;
    for (const auto& item : ok(list_batch_items(ws(), id))) item_ids.push_back(item.id);
    return {id, item_ids};
  }
  BatchRecipe recipe(const std::string& batch_id) {
    return BatchRecipe{batch_id, "proj-1", "instagram", "post", "/photos", "hero", {{"b", "2"}, {"a", "1"}},
                       "{title}", "{price}", 999};
  }
};

TEST_F(BatchTest, InsertKeepsOrderAndColumns) {
  const auto empty = ok(insert_batch(ws(), kScope, "empty", {}, {}));
  EXPECT_EQ(empty.size(), 36u);
  EXPECT_EQ(one("SELECT columns || '|' || status FROM batches WHERE id = '" + empty + "'"), "[]|pending");
  EXPECT_TRUE(ok(list_batch_items(ws(), empty)).empty());

  const auto [id, item_ids] = three_items();
  const auto items = ok(list_batch_items(ws(), id));
  ASSERT_EQ(items.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].position, i);
    EXPECT_EQ(items[i].batch_id, id);
    EXPECT_EQ(items[i].status, "pending");
    EXPECT_EQ(items[i].post_id, std::nullopt);
  }
  EXPECT_EQ(items[0].name, "first");
  EXPECT_EQ(items[0].cells, (std::map<std::string, std::string>{{"price", "10"}, {"title", "One"}}));
  EXPECT_EQ(items[1].image_path, std::nullopt);
  EXPECT_EQ(one("SELECT cells FROM batch_items WHERE id = '" + item_ids[0] + "'"), "{\"price\":\"10\",\"title\":\"One\"}");
  EXPECT_EQ(one("SELECT columns FROM batches WHERE id = '" + id + "'"), "[\"title\",\"price\"]");
  EXPECT_EQ(ok(batch_scope(ws(), id)), kScope);
  EXPECT_EQ(ok(batch_scope(ws(), "missing")), std::nullopt);
  EXPECT_TRUE(ok(list_batch_items(ws(), "missing")).empty());
}

TEST_F(BatchTest, RunsResetOnlyItemsWithoutAPost) {
  const auto [id, items] = three_items();
  EXPECT_FALSE(ok(start_batch_run(ws(), "missing")));
  ASSERT_TRUE(ok(start_batch_run(ws(), id)));
  ok(set_batch_item_result(ws(), items[0], BatchItemDone{"/out/1.png", "caption 1", "title 1"}));
  ok(set_batch_item_result(ws(), items[1], BatchItemFailed{"render.failed"}));
  ok(set_batch_item_result(ws(), items[2], BatchItemDone{"/out/3.png", "caption 3", "title 3"}));
  ok(set_batch_item_result(ws(), "missing", BatchItemFailed{"x"}));
  // Starting a running batch is refused and touches no item.
  EXPECT_FALSE(ok(start_batch_run(ws(), id)));
  EXPECT_EQ(ok(list_batch_items(ws(), id))[0].status, "done");

  EXPECT_TRUE(ok(set_batch_item_post(ws(), items[0], "post-1")));
  EXPECT_FALSE(ok(set_batch_item_post(ws(), items[0], "post-2")));
  EXPECT_FALSE(ok(set_batch_item_post(ws(), "missing", "post-2")));
  // An item with a post is frozen.
  ok(set_batch_item_result(ws(), items[0], BatchItemFailed{"late.failure"}));
  ok(finish_batch(ws(), id, "failed", "batch.render"));
  auto summaries = ok(list_batches(ws(), kScope));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].status, "failed");
  EXPECT_EQ(summaries[0].error_code, "batch.render");
  EXPECT_EQ(summaries[0].item_count, 3);
  EXPECT_EQ(summaries[0].done_count, 2);
  EXPECT_EQ(summaries[0].failed_count, 1);
  EXPECT_EQ(summaries[0].queued_count, 1);

  ASSERT_TRUE(ok(start_batch_run(ws(), id)));
  const auto after = ok(list_batch_items(ws(), id));
  EXPECT_EQ(after[0].status, "done");
  EXPECT_EQ(after[0].post_id, "post-1");
  EXPECT_EQ(after[0].result_caption, "caption 1");
  EXPECT_EQ(after[0].error_code, std::nullopt);
  for (int i : {1, 2}) {
    EXPECT_EQ(after[i].status, "pending");
    EXPECT_EQ(after[i].result_path, std::nullopt);
    EXPECT_EQ(after[i].error_code, std::nullopt);
  }
  summaries = ok(list_batches(ws(), kScope));
  EXPECT_EQ(summaries[0].status, "running");
  EXPECT_EQ(summaries[0].error_code, std::nullopt);
  EXPECT_EQ(summaries[0].queued_count, 1);
  EXPECT_EQ(summaries[0].done_count, 1);

  // Start-up recovery, then the batch can run again.
  EXPECT_EQ(ok(interrupt_running_batches(ws())), 1u);
  EXPECT_EQ(ok(interrupt_running_batches(ws())), 0u);
  EXPECT_EQ(ok(list_batches(ws(), kScope))[0].status, "interrupted");
  EXPECT_TRUE(ok(start_batch_run(ws(), id)));
  ok(finish_batch(ws(), "missing", "done", std::nullopt));
}

TEST_F(BatchTest, RecipeCounters) {
  const auto [id, items] = three_items();
  const auto [other, other_items] = three_items(kOtherScope);
  EXPECT_EQ(ok(read_batch_recipe(ws(), id)), std::nullopt);
  EXPECT_FALSE(ok(save_batch_recipe(ws(), kScope, recipe("missing"), 0)));
  EXPECT_FALSE(ok(save_batch_recipe(ws(), kScope, recipe(other), 0)));  // another scope's batch
  ASSERT_TRUE(ok(save_batch_recipe(ws(), kScope, recipe(id), 0)));
  auto stored = ok(read_batch_recipe(ws(), id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->counter, 1u);  // the recipe's own counter is ignored
  EXPECT_EQ(stored->slot_texts, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(stored->image_slot, "hero");
  EXPECT_EQ(one("SELECT slot_texts FROM batch_recipes"), "{\"a\":\"1\",\"b\":\"2\"}");

  // A stale counter is refused and changes nothing.
  auto changed = recipe(id);
  changed.network = "telegram";
  EXPECT_FALSE(ok(save_batch_recipe(ws(), kScope, changed, 0)));
  EXPECT_EQ(ok(read_batch_recipe(ws(), id))->network, "instagram");
  raw().exec("UPDATE batch_recipes SET created_at = 5");
  ASSERT_TRUE(ok(save_batch_recipe(ws(), kScope, changed, 1)));
  EXPECT_EQ(ok(read_batch_recipe(ws(), id))->network, "telegram");
  EXPECT_EQ(one("SELECT counter || '|' || created_at || '|' || (updated_at > 5) FROM batch_recipes"), "2|5|1");
  EXPECT_FALSE(ok(save_batch_recipe(ws(), kOtherScope, changed, 2)));  // scope checked before the counter

  // The list carries the recipes, newest batch first.
  const auto second = ok(insert_batch(ws(), kScope, "summer", {"a"}, {}));
  raw().exec("UPDATE batches SET created_at = created_at - 10 WHERE id = '" + id + "'");
  const auto listed = ok(list_batches(ws(), kScope));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second);
  EXPECT_EQ(listed[0].recipe, std::nullopt);
  EXPECT_EQ(listed[1].id, id);
  ASSERT_TRUE(listed[1].recipe);
  EXPECT_EQ(listed[1].recipe->counter, 2u);
  EXPECT_EQ(listed[1].columns, (std::vector<std::string>{"title", "price"}));
}

TEST_F(BatchTest, MalformedJsonColumnsReadAsEmpty) {
  const auto [id, items] = three_items();
  ASSERT_TRUE(ok(save_batch_recipe(ws(), kScope, recipe(id), 0)));
  raw().exec("UPDATE batch_items SET cells = 'not json' WHERE id = '" + items[0] + "'");
  raw().exec("UPDATE batch_items SET cells = '{\"a\":1}' WHERE id = '" + items[2] + "'");
  raw().exec("UPDATE batches SET columns = '[\"a\"] trailing'");
  raw().exec("UPDATE batch_recipes SET slot_texts = '['");
  const auto read = ok(list_batch_items(ws(), id));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_TRUE(read[0].cells.empty());
  EXPECT_TRUE(read[2].cells.empty());
  const auto listed = ok(list_batches(ws(), kScope));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].columns.empty());
  ASSERT_TRUE(listed[0].recipe);
  EXPECT_TRUE(listed[0].recipe->slot_texts.empty());
  // A position outside the unsigned 32-bit range is a read error.
  raw().exec("UPDATE batch_items SET position = -1 WHERE id = '" + items[1] + "'");
  auto r = list_batch_items(ws(), id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WorkspaceError::Kind::Db);
}

}  // namespace
