// Batches over the fake cloud and the fake photo engine: the table import and the new-batch checks,
// the placeholders, the photo paths a table may name, the recipe and its counter, runs with their
// events (cancel, queued items, a second start), and the start-up recovery of a run cut short.

#include <gtest/gtest.h>

#include <chrono>

#include "commands/posts/post_commands.hpp"
#include "commands/production/batch_commands.hpp"
#include "context/production/batch_run.hpp"
#include "context/production/batch_table.hpp"
#include "json/value.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/batch.hpp"
#include "workspace/queue.hpp"
#include "testing/wait.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string code_of(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }

// ---- the table and the placeholders ----

struct TableCase {
  const char* what;
  ImportTable table;
  std::optional<std::string> image_column;
  const char* code;  // "ok" when the table is taken
};

// Its single row has one cell. A row shorter than the header is allowed, so the number of columns
// alone decides the outcome.
ImportTable wide(std::size_t columns) {
  ImportTable t;
  for (std::size_t i = 0; i < columns; ++i) t.columns.push_back("c" + std::to_string(i));
  t.rows = {{"name"}};
  return t;
}
ImportTable tall(std::size_t rows) {
  ImportTable t{{"name", "price"}, {}};
  for (std::size_t i = 0; i < rows; ++i) t.rows.push_back({"item " + std::to_string(i), "1"});
  return t;
}
// The long text stands in the second column, away from the name, so that the cell limit is what is
// tested.
ImportTable with_cell(std::size_t chars) { return {{"name", "note"}, {{"a", std::string(chars, 'x')}}}; }

TEST(BatchTable, LimitsAndColumnRules) {
  // Both sides of each limit are here: 500 rows, 64 columns and 500 characters pass, one more is
  // refused. Column names are compared after trimming, so "price" and " price " clash, but the
  // image column must be given exactly: " photo" does not find "photo". A row with no cells has no
  // name and therefore counts as unnamed, not as a wrong column count.
  const std::vector<TableCase> cases = {
      {"500 rows", tall(500), std::nullopt, "ok"},
      {"501 rows", tall(501), std::nullopt, "batch.too_large"},
      {"64 columns", wide(64), std::nullopt, "ok"},
      {"65 columns", wide(65), std::nullopt, "batch.too_large"},
      {"500-character cell", with_cell(500), std::nullopt, "ok"},
      {"501-character cell", with_cell(501), std::nullopt, "batch.too_large"},
      {"no column", {{}, {{"a"}}}, std::nullopt, "batch.columns_invalid"},
      {"blank column", {{"name", " "}, {{"a"}}}, std::nullopt, "batch.columns_invalid"},
      {"equal after trimming", {{"name", "price", " price "}, {{"a"}}}, std::nullopt, "batch.columns_invalid"},
      {"image column is the name column", {{"name", "photo"}, {{"a"}}}, "name", "batch.columns_invalid"},
      {"image column with spaces", {{"name", "photo"}, {{"a"}}}, " photo", "batch.columns_invalid"},
      {"unknown image column", {{"name", "photo"}, {{"a"}}}, "picture", "batch.columns_invalid"},
      {"no rows", {{"name"}, {}}, std::nullopt, "batch.empty"},
      {"row longer than the header", {{"name"}, {{"a", "b"}}}, std::nullopt, "batch.columns_invalid"},
      {"blank name", {{"name", "price"}, {{"a", "1"}, {"  ", "2"}}}, std::nullopt, "batch.item_unnamed"},
      {"empty row", {{"name"}, {{}}}, std::nullopt, "batch.item_unnamed"},
  };
  for (const auto& c : cases) {
    auto r = parse_batch_table(c.table, c.image_column);
    EXPECT_EQ(r ? "ok" : code_of(r.error()), c.code) << c.what;
    // The error carries all three limits whichever of them was passed, so a message can name them
    // together.
    if (!r && std::string(c.code) == "batch.too_large") {
      EXPECT_EQ(r.error().param("rows"), 500u);
      EXPECT_EQ(r.error().param("columns"), 64u);
      EXPECT_EQ(r.error().param("chars"), 500u);
    }
  }
}

TEST(BatchTable, RowsBecomeItems) {
  // Header and cells come with spaces around them to show that both are trimmed. The second row
  // stops before the photo column, and the third has a photo cell of blanks.
  const ImportTable table{{" name ", "price", "photo", "colour"},
                          {{" Scarf ", " 500 ", " shop/scarf.jpg ", "blue"}, {"Cup", "90"}, {"Hat", "", "  "}}};
  auto r = parse_batch_table(table, "photo");
  ASSERT_TRUE(r.has_value()) << code_of(r.error());
  EXPECT_EQ(r->columns, (std::vector<std::string>{"name", "price", "photo", "colour"}));
  ASSERT_EQ(r->items.size(), 3u);
  EXPECT_EQ(r->items[0].name, "Scarf");
  EXPECT_EQ(r->items[0].image_path, "shop/scarf.jpg");
  // The name and image columns are taken out of the cells, since the item has its own fields for
  // them. What remains is keyed by the trimmed header.
  EXPECT_EQ(r->items[0].cells, (std::map<std::string, std::string>{{"colour", "blue"}, {"price", "500"}}));
  EXPECT_EQ(r->items[1].image_path, std::nullopt) << "a row shorter than the header";
  // A column the short row does not reach is stored as an empty text and not left out, so each
  // item has the same keys.
  EXPECT_EQ(r->items[1].cells, (std::map<std::string, std::string>{{"colour", ""}, {"price", "90"}}));
  EXPECT_EQ(r->items[2].image_path, std::nullopt) << "a blank image cell";
}

TEST(BatchTable, NewBatchChecks) {
  const workspace::NewBatchItem named{" Scarf ", std::nullopt, {}};
  const workspace::NewBatchItem blank{"   ", std::nullopt, {}};
  EXPECT_EQ(code_of(check_new_batch({"  ", {named}}).error()), "batch.name_required");
  EXPECT_EQ(code_of(check_new_batch({"Spring", {}}).error()), "batch.empty");
  // 501 equal items are refused and 500 are taken, the same row limit as for a table. Equal names
  // are no obstacle.
  EXPECT_EQ(code_of(check_new_batch({"Spring", std::vector<workspace::NewBatchItem>(501, named)}).error()),
            "batch.too_large");
  EXPECT_TRUE(check_new_batch({"Spring", std::vector<workspace::NewBatchItem>(500, named)}).has_value());
  EXPECT_EQ(code_of(check_new_batch({"Spring", {named, blank}}).error()), "batch.item_unnamed");
  // On success the check returns the batch's name, trimmed; the names of the items are only tested
  // for being blank.
  EXPECT_EQ(check_new_batch({" Spring ", {named}}).value(), "Spring");
}

// An item given by key needs only its name; given by position it must reach its picture (null for
// none), while the cells may be left off.
TEST(BatchTable, NewBatchItemReading) {
  // An object may leave out the picture and the cells, but cells given as null are refused, as
  // null is not a map. An array with one element ends before the picture, hence "invalid length
  // 1"; with two elements it reads.
  const struct {
    const char* text;
    const char* error;  // empty when the item reads
  } cases[] = {
      {R"({"name":"a"})", ""},
      {R"({"name":"a","image_path":null})", ""},
      {R"(["a",null])", ""},
      {R"(["a","shop/a.jpg",{"colour":"blue"}])", ""},
      {R"(["a"])", "invalid length 1, expected struct NewBatchItem with 3 elements"},
      {R"({"name":"a","cells":null})", "invalid type: null, expected a map"},
      {R"({"name":"a","cells":{"colour":1}})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto item = pjson::from_value<workspace::NewBatchItem>(pjson::parse_value(c.text).value());
    EXPECT_EQ(item ? std::string() : item.error().message(), c.error) << c.text;
  }
}

TEST(BatchTable, Placeholders) {
  workspace::BatchItem scarf;
  scarf.name = "Scarf";
  // The cell called "name" is there to lose: {name} takes the item's own name, so "ignored" must
  // not appear in any result.
  scarf.cells = {{"color", "blue"}, {"name", "ignored"}};
  workspace::BatchItem plain;
  plain.name = "Scarf";
  // The filled text is trimmed at the end. With no colour, "{ name } - {color}" becomes "Scarf - "
  // and then "Scarf -". An opening brace without a closing one stays as text. In "{{color}}" the
  // key runs from the first opening brace to the first closing one, which gives "{color"; no
  // column has that name, so it fills as empty and the last "}" is left.
  const struct {
    const char* text;
    const workspace::BatchItem& item;
    const char* filled;
  } cases[] = {
      {"{ name } - {color}", scarf, "Scarf - blue"},
      {"{ name } - {color}", plain, "Scarf -"},
      {"{name}", scarf, "Scarf"},
      {"sale {", scarf, "sale {"},
      {"{color} {unclosed", scarf, "blue {unclosed"},
      {"  {}  ", scarf, ""},
      {"{{color}}", scarf, "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_batch_template(c.text, c.item), c.filled) << c.text;
  // The list of keys follows the same reading as the filling: keys are trimmed, need not be ASCII,
  // and the unclosed brace at the end gives none.
  EXPECT_EQ(batch_placeholders("{ name } and {قیمت} {"), (std::vector<std::string>{"name", "قیمت"}));
}

TEST(BatchTable, PhotoPathsStayInsideTheImageFolder) {
  // An absolute path is taken when it lies under the folder, and comes back relative to it. The
  // folder must match as a whole path part, so "/photos-old" and "/photosx" do not count as
  // "/photos". Backslashes become slashes, doubled slashes are dropped, and the folder itself is
  // no photo.
  const struct {
    const char* path;
    std::optional<std::string> rel;
  } cases[] = {
      {"shop/cup.png", "shop/cup.png"},
      {"shop\\cup.png", "shop/cup.png"},
      {"/photos/shop/cup.png", "shop/cup.png"},
      {"/photos//shop/cup.png", "shop/cup.png"},
      {"../x.jpg", std::nullopt},
      {"shop/../../x.jpg", std::nullopt},
      {"/photos-old/cup.png", std::nullopt},
      {"/photosx/cup.png", std::nullopt},
      {"/photos/../etc/passwd", std::nullopt},
      {"/photos", std::nullopt},
      {"/elsewhere/cup.png", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(batch_photo_rel_path("/photos", c.path), c.rel) << c.path;
    EXPECT_EQ(batch_photo_rel_path("/photos/", c.path), c.rel) << c.path << " (folder with a trailing slash)";
  }
}

// ---- the commands ----

class Batches : public test::ProjectFixture {
 protected:
  Batches() {
    table.begin_module("batch");
    register_batch_commands(table);
    // An answer for the brand kit with no colours, so that the commands which ask for it meet a
    // known state.
    cloud.answer("GET", "/api/t/t1/media/v1/brand-kit", 200, R"({"brand_kit":{"revision":1,"colors":[]}})");
  }
  ~Batches() override {
    // A run still going holds the application handle: it ends before the fixture goes.
    testing_support::wait_before_teardown([this] { return !any_registered(); }, "the batch run");
  }
  // Looks only at the ids in made. A test that creates a batch without import() has to add the id
  // itself, or the destructor does not wait for its run.
  bool any_registered() {
    for (const auto& id : made)
      if (batches->holds(id)) return true;
    return false;
  }

  // A batch of the pasted rows under the header name, price, photo.
  std::string import(std::vector<std::vector<std::string>> rows, std::optional<std::string> image = "photo") {
    const test::Answer r = call("import_batch", {{"name", "Spring"},
                                                 {"table", {{"columns", {"name", "price", "photo"}}, {"rows", rows}}},
                                                 {"imageColumn", image ? json(*image) : json(nullptr)}});
    EXPECT_TRUE(r.ok) << r.value;
    made.push_back(r.value.get<std::string>());
    return made.back();
  }
  // A recipe that passes the checks, from which tests change one field at a time. Its slot texts
  // put the name in "title" and the price in "headline", so the length of a price decides whether
  // an item can be rendered.
  json recipe(const std::string& batch, const std::string& project) {
    return {{"batch_id", batch},
            {"project_id", project},
            {"network", "instagram"},
            {"format", "post"},
            {"image_folder", photos.string()},
            {"image_slot", "photo"},
            {"slot_texts", {{"title", "{name}"}, {"headline", "{price}"}}},
            {"caption_template", "{name} for {price}"},
            {"title_template", "{ name }"},
            {"counter", 0}};
  }
  // The counter that is checked is the separate expectedCounter. The one inside the recipe stays 0
  // in these tests, even where the stored recipe is at 1 or 2.
  test::Answer set_recipe(const std::string& batch, json r, std::uint64_t counter) {
    return call("set_batch_recipe", {{"batchId", batch}, {"recipe", std::move(r)}, {"expectedCounter", counter}});
  }
  // A project and a stored recipe for the batch.
  std::string ready(const std::string& batch) {
    const std::string project = photo_project();
    const test::Answer stored = set_recipe(batch, recipe(batch, project), 0);
    EXPECT_TRUE(stored.ok) << stored.value;
    return project;
  }
  // A project whose saved recipe has the folder's photo, for the items that bring none.
  std::string photo_project() {
    // The folder is granted before a picture is taken from it. The picture's file is then written
    // into the "photo" slot of the project's recipe and saved as an edit with counter 0, the state
    // of a project just created.
    grant_photos();
    const json view = create();
    const std::string id = view["project_id"];
    const test::Answer image = call("template_project_image", {{"projectId", id}, {"folder", photos.string()},
                                                                {"relPath", "shop/cup.png"}});
    EXPECT_TRUE(image.ok) << image.value;
    json saved = view["recipe"];
    saved["images"]["photo"] = {{"file", image.value}, {"focus", nullptr}};
    const test::Answer changed = call("template_project_change", {{"projectId", id}, {"counter", 0},
                                                                  {"change", {{"action", "edit"}, {"recipe", saved}}}});
    EXPECT_TRUE(changed.ok) << changed.value;
    return id;
  }
  // Arguments that cannot be read are answered with a plain text, while a command that refuses
  // them by its own rules answers with an error that has a code. This tells the two apart.
  static bool refused_arguments(const test::Answer& r) { return !r.ok && r.value.is_string(); }
  std::vector<json> progress(const std::string& batch) {
    std::vector<json> out;
    for (const auto& [name, payload] : app.events_snapshot())
      if (name == events::batch_progress.name && payload["batch_id"] == batch) out.push_back(payload);
    return out;
  }
  // The events of the run once its last one has come (each run ends with one state other than
  // "running").
  std::vector<json> finished(const std::string& batch, std::size_t runs = 1) {
    if (!testing_support::wait_until([&] {
          std::size_t ends = 0;
          // The ends are counted over all events since the test began, as the list is not cleared
          // between runs. A test that starts a batch again must therefore pass the total number of
          // runs so far, not 1.
          for (const auto& e : progress(batch)) ends += e["state"] != "running";
          return ends >= runs;
        }))
      ADD_FAILURE() << "the run did not end";
    return progress(batch);
  }
  json items(const std::string& batch) {
    const test::Answer r = call("get_batch_items", {{"batchId", batch}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }
  // A batch that the selected brand does not list gives null.
  json summary(const std::string& batch) {
    for (const json& b : call("list_batches").value)
      if (b["id"] == batch) return b;
    return nullptr;
  }

  std::vector<std::string> made;
};

TEST_F(Batches, CreateAndImportStoreTheRowsAsTheyCame) {
  // The first item has just a name, the second is complete, so both the defaults and the stored
  // values can be read back.
  const test::Answer created = call("create_batch", {{"request", {{"name", " Spring "},
                                                                  {"items", {{{"name", " Scarf "}},
                                                                             {{"name", "Cup"},
                                                                              {"image_path", "shop/cup.png"},
                                                                              {"cells", {{"price", "90"}}}}}}}}});
  ASSERT_TRUE(created.ok) << created.value;
  const std::string id = created.value;
  made.push_back(id);
  const json listed = items(id);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], " Scarf ") << "names of a list are kept as sent";
  EXPECT_EQ(listed[0]["position"], 0);
  EXPECT_EQ(listed[0]["image_path"], nullptr);
  EXPECT_EQ(listed[1]["cells"], json({{"price", "90"}}));
  EXPECT_EQ(listed[1]["status"], "pending");
  EXPECT_EQ(listed[1]["post_id"], nullptr);
  EXPECT_EQ(summary(id)["name"], "Spring");
  // A batch made from a list has no table, hence no columns, even though its second item has a
  // "price" cell.
  EXPECT_EQ(summary(id)["columns"], json::array());
  EXPECT_EQ(summary(id)["recipe"], nullptr);
  EXPECT_EQ(call("get_batch_recipe", {{"batchId", id}}).value, nullptr);

  EXPECT_TRUE(refused_arguments(call("create_batch", {{"request", {{"name", "x"}, {"items", {{{"name", 3}}}}}}})));
  EXPECT_TRUE(refused_arguments(
      call("create_batch", {{"request", {{"name", "x"}, {"items", {{{"name", "a"}, {"cells", {{"k", 1}}}}}}}}})))
      << "a cell that is not a text";
  EXPECT_EQ(code(call("import_batch", {{"name", " "}, {"table", {{"columns", {"n"}}, {"rows", {{"a"}}}}},
                                       {"imageColumn", nullptr}})),
            "batch.name_required");

  // The second row has only a name, the shortest row an import takes.
  const std::string imported = import({{"Scarf", "500", "shop/cup.png"}, {"Hat"}});
  const json b = summary(imported);
  EXPECT_EQ(b["columns"], json({"name", "price", "photo"}));
  EXPECT_EQ(b["item_count"], 2);
  EXPECT_EQ(b["status"], "pending");
  const json first = items(imported)[0];
  EXPECT_EQ(first["image_path"], "shop/cup.png");
  EXPECT_EQ(first["cells"], json({{"price", "500"}}));
}

TEST_F(Batches, RecipeCounterAndChecks) {
  const std::string batch = import({{"Scarf", "500", "shop/cup.png"}});
  grant_photos();
  const std::string project = create()["project_id"];

  const test::Answer first = set_recipe(batch, recipe(batch, project), 0);
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["counter"], 1);
  // The first save moved the stored counter from 0 to 1, so a second save that still expects 0 was
  // made from an old state and is refused. The next one expects 1 and leaves 2.
  EXPECT_EQ(code(set_recipe(batch, recipe(batch, project), 0)), "batch.recipe_changed");
  json changed = recipe(batch, project);
  changed["caption_template"] = "new";
  EXPECT_EQ(set_recipe(batch, changed, 1).value["counter"], 2);
  EXPECT_EQ(call("get_batch_recipe", {{"batchId", batch}}).value["caption_template"], "new");
  EXPECT_EQ(summary(batch)["recipe"]["counter"], 2);

  // Changes one field of a good recipe and gives the resulting code. It expects counter 2, the
  // state after the two saves above, so a refusal comes from the changed field and not from the
  // counter.
  const auto with = [&](const char* key, json value) {
    json r = recipe(batch, project);
    r[key] = std::move(value);
    return code(set_recipe(batch, r, 2));
  };
  EXPECT_EQ(with("batch_id", "another"), "batch.recipe_invalid");
  EXPECT_EQ(with("format", "carousel"), "batch.recipe_invalid") << "only posts and stories";
  EXPECT_EQ(with("network", "myspace"), "batch.recipe_invalid") << "a format the template does not fit";
  EXPECT_EQ(with("image_slot", ""), "batch.recipe_invalid") << "the items have photos";
  EXPECT_EQ(with("image_slot", "title"), "batch.recipe_invalid") << "not an image slot";
  EXPECT_EQ(with("image_folder", (dir.path() / "elsewhere").string()), "media.folder_not_granted");
  EXPECT_EQ(with("slot_texts", {{"photo", "{name}"}}), "batch.recipe_invalid") << "not a text slot";
  EXPECT_EQ(with("slot_texts", {{"nowhere", "{name}"}}), "batch.recipe_invalid");
  EXPECT_EQ(with("caption_template", "{colour}"), "batch.recipe_invalid") << "no item has that column";
  EXPECT_EQ(with("caption_template", std::string(5001, 'x')), "batch.recipe_invalid");
  // This one is stored and moves the counter to 3, while the helper goes on expecting 2. The
  // project case below still gets its own code, because a missing project is reported ahead of a
  // changed counter. A new case that should succeed has to come before this line.
  EXPECT_EQ(with("caption_template", std::string(5000, 'x')), "ok");
  EXPECT_EQ(with("project_id", "00000000-0000-4000-8000-000000000000"), "template.project_not_found");
  // Sent directly, as set_recipe takes an unsigned counter and could not pass -1 on. It is refused
  // while the arguments are read.
  EXPECT_TRUE(refused_arguments(
      call("set_batch_recipe", {{"batchId", batch}, {"recipe", recipe(batch, project)}, {"expectedCounter", -1}})));
}

TEST_F(Batches, AnotherBrandsBatchIsNotFound) {
  const std::string batch = import({{"Scarf", "500", ""}});
  // The batch belongs to b1. Once b2 is selected, the commands answer for it just as for an id
  // that does not exist.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  EXPECT_EQ(call("list_batches").value, json::array());
  for (const char* command : {"get_batch_recipe", "get_batch_items", "execute_batch", "cancel_batch"})
    EXPECT_EQ(code(call(command, {{"batchId", batch}})), "batch.not_found") << command;
  // The project "p" does not exist either; the answer shows that the batch is looked up first.
  EXPECT_EQ(code(set_recipe(batch, recipe(batch, "p"), 0)), "batch.not_found");
  EXPECT_EQ(code(call("get_batch_items", {{"batchId", "missing"}})), "batch.not_found");
}

TEST_F(Batches, RunRendersEachItemAndFailsOnlyTheBadOnes) {
  const std::string outside = (dir.path() / "elsewhere" / "cup.png").string();
  // The file outside the folder is a real picture, so its item fails because of where it lies and
  // not because nothing is there.
  dir.write("elsewhere/cup.png", projfix::solid_png(1, 2, 3));
  // The six rows are a relative path, an absolute path inside the folder, a way up out of it, an
  // absolute path outside, a price of 61 characters that is too long for its slot, and a row
  // without a photo, which takes the one saved in the project.
  const std::string batch = import({{"Scarf", "500", "shop/cup.png"},
                                    {"Cup", "90", (photos / "shop" / "cup.png").string()},
                                    {"Up", "1", "../cup.png"},
                                    {"Out", "2", outside},
                                    {"Long", std::string(61, 'x'), ""},
                                    {"Plain", "3", ""}});
  ready(batch);
  const test::Answer started = call("execute_batch", {{"batchId", batch}});
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value, batch);

  const std::vector<json> events = finished(batch);
  ASSERT_EQ(events.size(), 8u) << "the start, one per item, the end";
  EXPECT_EQ(events[0], json({{"batch_id", batch}, {"state", "running"}, {"done", 0}, {"failed", 0}, {"total", 6},
                             {"error", nullptr}}));
  // The state is "done" although three items failed: the run as a whole fails only when its
  // preparation does.
  EXPECT_EQ(events.back(), json({{"batch_id", batch}, {"state", "done"}, {"done", 3}, {"failed", 3}, {"total", 6},
                                 {"error", nullptr}}));
  const json listed = items(batch);
  const std::vector<std::pair<const char*, const char*>> outcome = {
      {"done", nullptr}, {"done", nullptr}, {"failed", "batch.image_invalid"},
      {"failed", "batch.image_invalid"}, {"failed", "batch.text_too_long"}, {"done", nullptr}};
  for (std::size_t i = 0; i < outcome.size(); ++i) {
    EXPECT_EQ(listed[i]["status"], outcome[i].first) << listed[i]["name"];
    EXPECT_EQ(listed[i]["error_code"], outcome[i].second ? json(outcome[i].second) : json(nullptr)) << listed[i]["name"];
  }
  EXPECT_EQ(listed[0]["result_caption"], "Scarf for 500");
  EXPECT_EQ(listed[0]["result_title"], "Scarf");
  EXPECT_TRUE(fs::is_regular_file(listed[0]["result_path"].get<std::string>()));
  EXPECT_EQ(fs::path(listed[0]["result_path"].get<std::string>()).extension(), ".jpg");
  EXPECT_EQ(listed[2]["result_path"], nullptr);
  const json b = summary(batch);
  EXPECT_EQ(b["status"], "done");
  EXPECT_EQ(b["done_count"], 3);
  EXPECT_EQ(b["failed_count"], 3);
  // The entry is already gone when the last event has come. Tests that start the batch again
  // straight after finished() rely on this order.
  EXPECT_FALSE(batches->holds(batch));
}

TEST_F(Batches, QueuedItemsAreNeverRunAgainAndASecondStartIsBusy) {
  const std::string batch = import({{"A", "1", ""}, {"B", "2", ""}, {"C", "3", ""}});
  ready(batch);
  ASSERT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  // The run may be over already; then the registry is empty and the row says "done".
  const std::string second = code(call("execute_batch", {{"batchId", batch}}));
  finished(batch);
  if (second == "ok") finished(batch, 2);
  else EXPECT_EQ(second, "batch.busy");

  const json listed = items(batch);
  // Giving the first item a post marks it as queued without going through queue_batch. The item's
  // picture path is kept to show that the next run leaves it alone.
  ASSERT_TRUE(workspace::set_batch_item_post(*ws, listed[0]["id"].get<std::string>(), "post-1").value());
  const std::string kept_path = listed[0]["result_path"];
  // Events pile up over the runs, so the number so far is the index of the next run's start event.
  const std::size_t before = progress(batch).size();
  ASSERT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  const std::size_t runs = second == "ok" ? 3 : 2;
  const std::vector<json> events = finished(batch, runs);
  EXPECT_EQ(events[before]["total"], 2) << "the queued item is not counted";
  EXPECT_EQ(events.back()["done"], 2);
  const json again = items(batch);
  EXPECT_EQ(again[0]["post_id"], "post-1");
  EXPECT_EQ(again[0]["result_path"], kept_path) << "the queued item keeps its picture";
  EXPECT_EQ(summary(batch)["queued_count"], 1);

  // Now all three items have a post. The result is not looked at, since the first one had its post
  // before.
  for (const json& item : again)
    (void)workspace::set_batch_item_post(*ws, item["id"].get<std::string>(), "post-" + item["name"].get<std::string>());
  const std::size_t last = progress(batch).size();
  ASSERT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  const std::vector<json> all_queued = finished(batch, runs + 1);
  ASSERT_EQ(all_queued.size(), last + 2) << "one start and the end";
  // With nothing left to render, the run still sends its start with a total of 0 and then its end
  // as "done", so a listener gets its final state.
  EXPECT_EQ(all_queued[last]["total"], 0);
  EXPECT_EQ(all_queued.back()["state"], "done");
}

TEST_F(Batches, RunWithoutRecipeFailsAndARunningRowIsBusy) {
  const std::string batch = import({{"A", "1", ""}});
  // The command itself succeeds and returns the id. That the recipe is missing comes out in the
  // run and reaches the caller as an event and in the batch's row.
  ASSERT_EQ(call("execute_batch", {{"batchId", batch}}).value, batch);
  const std::vector<json> events = finished(batch);
  ASSERT_EQ(events.size(), 1u) << "no start event before a failed preparation";
  EXPECT_EQ(events[0]["state"], "failed");
  EXPECT_EQ(events[0]["error"]["code"], "batch.recipe_invalid");
  EXPECT_EQ(summary(batch)["status"], "failed");
  EXPECT_EQ(summary(batch)["error_code"], "batch.recipe_invalid");

  // A row left running (by a closed program) refuses a start until the start-up recovery.
  ASSERT_TRUE(workspace::start_batch_run(*ws, batch).value());
  EXPECT_EQ(code(call("execute_batch", {{"batchId", batch}})), "batch.busy");
  EXPECT_FALSE(batches->holds(batch)) << "a refused start leaves no entry";
  EXPECT_EQ(workspace::interrupt_running_batches(*ws).value(), 1u);
  EXPECT_EQ(summary(batch)["status"], "interrupted");
  // An interrupted batch may start again. It has no recipe still, so this second run also ends at
  // once as failed, which finished() counts like any other end.
  EXPECT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  finished(batch, 2);

  EXPECT_TRUE(call("cancel_batch", {{"batchId", batch}}).ok) << "nothing running: null";
}

TEST_F(Batches, QueueingQueuesEachFinishedItemOnce) {
  // D's price is one of 61 characters, so D fails to render and three items finish.
  const std::string batch = import({{"A", "1", ""}, {"B", "2", ""}, {"C", "3", ""}, {"D", std::string(61, 'x'), ""}});
  ready(batch);
  ASSERT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  finished(batch);
  const json made_items = items(batch);
  // B counts as done in the store, but its file is gone; queueing has to look at the disk and not
  // only at the status.
  fs::remove(made_items[1]["result_path"].get<std::string>());

  const test::Answer none = call("queue_batch", {{"batchId", batch}, {"accountIds", json::array()}});
  EXPECT_EQ(none.value["queued"], 0);
  ASSERT_EQ(none.value["failed"].size(), 3u) << "D failed to render and is not offered";
  // With no accounts at all, A and C are refused for that reason but B for its picture, so the
  // picture is checked before the accounts.
  EXPECT_EQ(none.value["failed"][0]["error"]["code"], "post.accounts_required");
  EXPECT_EQ(none.value["failed"][1]["error"]["code"], "post.invalid_output") << "B's picture is gone";
  EXPECT_EQ(none.value["failed"][2]["item_id"], made_items[2]["id"]);

  const test::Answer first = call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}});
  ASSERT_TRUE(first.ok) << first.value;
  // Compared as text to hold the order of the keys and the empty params. A failure of one item
  // does not keep the others from being queued.
  EXPECT_EQ(first.text, R"({"queued":2,"failed":[{"item_id":")" + made_items[1]["id"].get<std::string>() +
                            R"(","error":{"code":"post.invalid_output","params":{}}}]})");
  // A and C have their posts by now and are passed over without an error, so calling the command
  // twice makes no second post.
  const test::Answer second = call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}});
  EXPECT_EQ(second.value["queued"], 0);
  EXPECT_EQ(second.value["failed"].size(), 1u) << "only the missing picture again";

  const auto posts = workspace::list_queued_posts(*ws, "b1").value();
  ASSERT_EQ(posts.size(), 2u) << "each finished item once";
  const json after = items(batch);
  for (const auto& post : posts) {
    // Goes from post to item by the id, as the order of the queue is not taken for granted.
    const auto it = std::find_if(after.begin(), after.end(), [&](const json& i) { return i["post_id"] == post.id; });
    ASSERT_NE(it, after.end()) << "the item names its post";
    EXPECT_EQ(post.caption, (*it)["result_caption"]);
    EXPECT_EQ(post.title, (*it)["result_title"]);
    EXPECT_EQ(post.account_ids, std::vector<std::string>{"a1"});
  }
  EXPECT_EQ(summary(batch)["queued_count"], 2);

  // Puts an entry in the registry without a real run, which is enough to make both commands busy.
  // It is cleared again by hand; otherwise the destructor would wait for a run that does not
  // exist.
  ASSERT_TRUE(batches->start(batch).has_value());
  EXPECT_EQ(code(call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}})), "batch.busy");
  EXPECT_EQ(code(call("execute_batch", {{"batchId", batch}})), "batch.busy");
  batches->clear(batch);
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  EXPECT_EQ(code(call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}})), "batch.not_found");
}

TEST_F(Batches, StoriesAreQueuedWithoutCaption) {
  const std::string batch = import({{"A", "1", ""}});
  json r = recipe(batch, photo_project());
  r["format"] = "story";
  ASSERT_TRUE(set_recipe(batch, r, 0).ok);
  ASSERT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  finished(batch);
  // The caption is still filled and kept on the item; it is left out when the post is made.
  EXPECT_EQ(items(batch)[0]["result_caption"], "A for 1");
  const test::Answer queued = call("queue_batch", {{"batchId", batch}, {"accountIds", {"a1"}}});
  ASSERT_EQ(queued.value["queued"], 1) << queued.value;
  const auto posts = workspace::list_queued_posts(*ws, "b1").value();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].caption, "");
  EXPECT_EQ(posts[0].format, "story");
}

TEST_F(Batches, TheStoreGivesAnItemOnePost) {
  const std::string batch = import({{"A", "1", ""}});
  const std::string item = items(batch)[0]["id"];
  workspace::NewPost post;
  post.brand_id = "b1";
  // The outer value is the store's success, the inner one the post. A refusal is an empty inner
  // value and not an error, both for an item not made yet and for one that has its post.
  EXPECT_FALSE(workspace::queue_batch_item_post(*ws, item, post).value().has_value()) << "not made yet";
  // The path names no real file: the store goes by the item's result and leaves looking at the
  // picture to the command.
  ASSERT_TRUE(workspace::set_batch_item_result(*ws, item, workspace::BatchItemDone{"/x.jpg", "c", "t"}).has_value());
  const auto first = workspace::queue_batch_item_post(*ws, item, post).value();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(workspace::queue_batch_item_post(*ws, item, post).value().has_value()) << "queued already";
  EXPECT_EQ(items(batch)[0]["post_id"], first->id);
  EXPECT_EQ(workspace::list_queued_posts(*ws, "b1").value().size(), 1u);
}

TEST_F(Batches, PreparationFailuresEndTheRunBeforeAnyItem) {
  const std::string batch = import({{"A", "1", ""}});
  ready(batch);
  // No photo engine on this PC.
  fs::remove(ws->root() / "tools" / "lumara");
  EXPECT_TRUE(call("execute_batch", {{"batchId", batch}}).ok);
  const json no_engine = finished(batch).back();
  EXPECT_EQ(no_engine["state"], "failed");
  EXPECT_EQ(no_engine["error"]["code"], "engine.missing");
  // The total is 0 although the batch has one item, as the run ended before it counted its items.
  EXPECT_EQ(no_engine["total"], 0);
  EXPECT_EQ(items(batch)[0]["status"], "pending") << "no item is touched";
  EXPECT_EQ(summary(batch)["error_code"], "engine.missing");
}

// Raises the cancel flag when the event after the given number of finished items leaves.
class CancelAfter : public test::FakeApp {
 public:
  CancelAfter(CancelToken flag, std::uint32_t after) : flag_(std::move(flag)), after_(after) {}
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // The event is recorded before the flag goes up, so the list includes the one that triggered
    // the cancel. Emitting happens within the run, so the flag is set before the run goes on to
    // its next item. Start events have a sum of 0 and do not match 3.
    test::FakeApp::emit(event, payload);
    if (payload["done"].get<std::uint32_t>() + payload["failed"].get<std::uint32_t>() == after_) flag_->store(true);
  }

 private:
  CancelToken flag_;
  std::uint32_t after_;
};

TEST_F(Batches, CancelLetsTheItemInHandFinish) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 10; ++i) rows.push_back({"item " + std::to_string(i), std::to_string(i), ""});
  const std::string batch = import(rows);
  ready(batch);
  // The test does by hand what a start needs: the row is marked as running, the registry gives the
  // cancel flag, and the task runs on the test's own thread. No waiting is needed, and the events
  // are found in hook, not in app.
  ASSERT_TRUE(workspace::start_batch_run(*ws, batch).value());
  const CancelToken flag = batches->start(batch).value();
  CancelAfter hook(flag, 3);
  run_batch_task(hook, *ws, *batches, ctx, batch, flag);

  const auto events = hook.events_snapshot();
  // The start, three items and the end. The flag rises with the third item, so the fourth is not
  // begun and stays pending.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back().second, json({{"batch_id", batch}, {"state", "canceled"}, {"done", 3}, {"failed", 0},
                                        {"total", 10}, {"error", nullptr}}));
  EXPECT_FALSE(batches->holds(batch));
  const json listed = items(batch);
  EXPECT_EQ(listed[2]["status"], "done");
  EXPECT_EQ(listed[3]["status"], "pending");
  EXPECT_EQ(summary(batch)["status"], "canceled");
  // A cancel is not a failure: the row gets its own state and no error code.
  EXPECT_EQ(summary(batch)["error_code"], nullptr);
}

}  // namespace
}  // namespace studio
