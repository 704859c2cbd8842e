// The catalogue's commands on a signed-in studio: product edits, merges and deletes, the folder
// scan, and the description job end to end on the fake model server (photos answered by their
// content), with the assistant's folder check.

#include <gtest/gtest.h>

#include "core/asset_scope.hpp"

#include <stdexcept>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "commands/catalog/catalog_commands.hpp"
#include "context/photo/photo_describe.hpp"
#include "context/catalog/catalog_store.hpp"
#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "core/asset_scope.hpp"
#include "media/codec.hpp"
#include "testing/fake_models.hpp"
#include "tests/support/make_child.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/queue.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ModelReply;
using workspace::ProductInput;

class VisionSwitch final : public ImageEngines {
 public:
  imageai::ImageTarget resolve_image_engine(const workspace::Workspace& ws) const override {
    return NoImageEngines().resolve_image_engine(ws);
  }
  core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace&, const Secrets&, std::span<const imageai::ImageTask>) override {
    return core::unexpected(ipc::IpcError::ImageAiUnreachable);
  }
  bool local_vision_running() const override {
    if (broken.load()) throw std::runtime_error("vision state unreadable");
    return local.load();
  }
  bool runs_off_pc(std::span<const imageai::ImageTask>) const override { return false; }
  std::atomic<bool> local{false};
  std::atomic<bool> broken{false};  // every look at the local vision throws
};

// A picture whose every byte depends on `seed`, so that each photo's data URL is its own.
std::string patterned_jpeg(std::uint8_t seed) {
  media::Image img(40, 30, 3);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        img.at(x, y)[c] = static_cast<std::uint8_t>((x * (seed + 3U) + y * 7U + c * 31U + seed * 13U) % 256U);
  return media::encode_jpeg(img, 95).value();
}

std::string vision_answer(const std::string& product, const std::string& colour = "", const std::string& view = "full",
                          const std::string& category = "پوشاک") {
  return json{{"product", product}, {"category", category}, {"colors", {colour}}, {"details", ""}, {"view", view},
              {"mark", ""}}
      .dump();
}

std::string code_of(const core::Result<std::string, ipc::IpcError>& r) {
  return r ? "ok" : std::string(ipc::ipc_error_code(r.error()));
}

class Catalog : public test::PostFixture {
 protected:
  Catalog() {
    table.begin_module("catalog");
    register_catalog_commands(table);
    app.state().manage(std::static_pointer_cast<ImageEngines>(engines));
    app.state().manage(std::static_pointer_cast<models::RoutingHost>(host));
    app.state().manage(jobs);
  }
  void SetUp() override {
    sign_in_for_posts();
    use_model_server(models_server);
    folder = dir / "shop";
    fs::create_directories(folder);
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder.string(), "shop"));
    scope = current_brand_scope(*ws).value();
  }
  void TearDown() override { wait_idle(); }

  // A photo of its own colour, answered by the vision model as `answer`.
  void photo(const std::string& rel, std::uint8_t shade, std::optional<ModelReply> answer) {
    fs::create_directories((folder / rel).parent_path());
    std::ofstream(folder / rel, std::ios::binary) << patterned_jpeg(shade);
    if (!answer) return;
    const std::string url = photo_data_url(folder / rel).value();
    // The end of the small copy: the picture's own data (its start is the encoder's tables).
    models_server.chat().respond_when(url.substr(url.size() - 100, 90), *answer);
  }
  // The bodies of the chat requests, in the order they came.
  std::vector<json> chat_bodies() {
    std::vector<json> out;
    for (const auto& c : models_server.journal())
      if (c.path.ends_with("/chat/completions")) out.push_back(json::parse(c.body));
    return out;
  }
  std::size_t vision_calls() {
    std::size_t n = 0;
    for (const auto& c : models_server.journal())
      if (c.path.ends_with("/chat/completions") && c.body.find("image_url") != std::string::npos) ++n;
    return n;
  }
  test::Answer start(json extra = json::object()) {
    json args = {{"folder", folder.string()}, {"notes", "لباس زنانه"}, {"consent", false}};
    args.update(extra);
    return call("catalog_analyze_start", args);
  }
  // The job's events until its final one.
  std::vector<json> job_events() {
    std::vector<json> out;
    const bool ended = testing_support::wait_until([&] {
      out.clear();
      for (auto& [name, payload] : app.events_snapshot())
        if (name == "catalog-progress") out.push_back(payload);
      if (out.empty()) return false;
      const std::string s = out.back()["state"];
      return s != "describe" && s != "group";
    });
    if (!ended) {
      ADD_FAILURE() << "the job did not end";
      return {};
    }
    wait_idle();
    return out;
  }
  void wait_idle() {
    if (!testing_support::wait_until([&] { return !jobs->running(); })) ADD_FAILURE() << "the job kept its slot";
  }
  std::vector<workspace::Product> products() { return workspace::list_products(*ws, scope).value(); }
  static std::vector<std::string> states(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const json& e : events) out.push_back(e["state"].get<std::string>() + ":" + std::to_string(e["done"].get<int>()));
    return out;
  }

  std::shared_ptr<VisionSwitch> engines = std::make_shared<VisionSwitch>();
  std::shared_ptr<StudioRoutingHost> host = std::make_shared<StudioRoutingHost>();
  std::shared_ptr<CatalogJobs> jobs = std::make_shared<CatalogJobs>();
  testing_support::FakeModelServer models_server;
  fs::path folder;
  std::string scope;
};

ProductInput input(std::string name, std::vector<workspace::ProductPhoto> photos, std::vector<std::string> colours = {},
                   std::string folder = "/f") {
  ProductInput p;
  p.name = std::move(name);
  p.photos = std::move(photos);
  p.colors = std::move(colours);
  p.folder = std::move(folder);
  return p;
}

// The folder renamed on disk: the products of its old name are told their photos are gone, photo
// by photo, while a photo moved in from a folder that is still there is not; a product of the
// brand's other computer (no folder here) says nothing.
TEST_F(Catalog, TheProductsAnswerNamesThePhotosGoneFromTheirFolder) {
  const fs::path other = dir / "other";
  fs::create_directories(other);
  std::ofstream(other / "x.jpg") << "x";
  photo("a.jpg", 1, std::nullopt);
  photo("men/b.jpg", 2, std::nullopt);
  const auto shop = workspace::replace_folder_products(
                        *ws, scope, folder.string(),
                        {input("کیف", {{"a.jpg", "", 0}, {"men/b.jpg", "", 1}, {"c.jpg", "", 2}}, {}, folder.string())})
                        .value();
  ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, "", {input("کیف همکار", {{"z.jpg", "", 0}}, {}, "")}));
  const json moved_in = {{"name", "کیف"}, {"category", ""}, {"colors", json::array()}, {"details", ""}, {"folder", folder.string()},
                         {"photos", {{{"rel_path", "a.jpg"}, {"color", ""}, {"position", 0}},
                                     {{"rel_path", "men/b.jpg"}, {"color", ""}, {"position", 1}},
                                     {{"rel_path", "c.jpg"}, {"color", ""}, {"position", 2}},
                                     {{"rel_path", "x.jpg"}, {"color", ""}, {"position", 3}, {"folder", other.string()}}}}};
  ASSERT_TRUE(call("catalog_update", {{"id", shop[0]}, {"product", moved_in}}).ok);
  const auto missing_of = [&](const std::string& name) {
    for (const json& p : call("catalog_products").value)
      if (p["name"] == name) return p.value("missing", json::array());
    return json("no such product");
  };
  // In place but the one deleted file; the other computer's product holds nothing here to look at.
  EXPECT_EQ(missing_of("کیف"), json::array({2}));
  EXPECT_EQ(missing_of("کیف همکار"), json::array());
  fs::rename(folder, dir / "shop-2025");
  EXPECT_EQ(missing_of("کیف"), json::array({0, 1, 2}));
  fs::rename(dir / "shop-2025", folder);
  fs::remove(other / "x.jpg");
  EXPECT_EQ(missing_of("کیف"), json::array({2, 3}));
}

TEST_F(Catalog, ProductEditsMergesAndDeletes) {
  const auto ids = workspace::replace_folder_products(
                       *ws, scope, "/f",
                       {input("a", {{"1.jpg", "red", 0}, {"2.jpg", "", 1}}, {"قرمز"}),
                        input("b", {{"2.jpg", "blue", 0}, {"3.jpg", "", 1}}, {"navy", "red"}), input("c", {})})
                       .value();
  ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, "/g", {input("g", {}, {}, "/g")}));
  std::string other_folder;
  for (const auto& p : products())
    if (p.folder == "/g") other_folder = p.id;

  const test::Answer listed = call("catalog_products");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value.size(), 4U);
  EXPECT_TRUE(listed.value[0]["in_stock"].is_null());

  const json product = {{"name", "  کیف  "}, {"category", ""}, {"colors", {"a"}}, {"details", ""}, {"folder", "/x"},
                        {"photos", {{{"rel_path", "p.jpg"}, {"color", ""}, {"position", 9}},
                                    {{"rel_path", "p.jpg"}, {"color", "x"}, {"position", 3}}}}};
  const test::Answer updated = call("catalog_update", {{"id", ids[2]}, {"product", product}});
  ASSERT_TRUE(updated.ok) << updated.value;
  EXPECT_EQ(updated.value["name"], "کیف");
  EXPECT_EQ(updated.value["folder"], "/f") << "the stored folder stays";
  EXPECT_EQ(updated.value["photos"], json::array({{{"rel_path", "p.jpg"}, {"color", ""}, {"position", 0}, {"folder", ""}}}))
      << "a repeated path keeps its first photo";

  struct Row {
    std::string what;
    std::string command;
    json args;
    std::string code;
  };
  json blank = product;
  blank["name"] = " \t";
  std::vector<std::string> fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.push_back("x" + std::to_string(i));
  const Row rows[] = {
      {"blank name", "catalog_update", {{"id", ids[2]}, {"product", blank}}, "catalog.name_required"},
      {"unknown id", "catalog_update", {{"id", "nope"}, {"product", product}}, "catalog.not_found"},
      {"only itself", "catalog_merge", {{"into", ids[0]}, {"from", {ids[0], ids[0]}}}, "catalog.invalid"},
      {"nothing", "catalog_merge", {{"into", ids[0]}, {"from", json::array()}}, "catalog.invalid"},
      {"51 others", "catalog_merge", {{"into", ids[0]}, {"from", fifty_one}}, "catalog.invalid"},
      {"missing other", "catalog_merge", {{"into", ids[0]}, {"from", {"nope"}}}, "catalog.not_found"},
      {"other folder", "catalog_merge", {{"into", ids[0]}, {"from", {other_folder}}}, "catalog.merge_folders"},
      {"delete unknown", "catalog_delete", {{"id", "nope"}}, "catalog.not_found"},
  };
  for (const Row& r : rows) EXPECT_EQ(code(call(r.command, r.args)), r.code) << r.what;
  const test::Answer partial = call("catalog_update", {{"id", ids[2]}, {"product", {{"name", "x"}}}});
  EXPECT_FALSE(partial.ok);
  EXPECT_TRUE(partial.value.is_string()) << "a product without its members is refused as an argument";
  EXPECT_EQ(products().size(), 4U) << "failed merges change nothing";

  // A list of 100,000 distinct others is refused by the cap at once; 100,000 copies of one id name
  // one product and merge it.
  std::vector<std::string> distinct;
  for (int i = 0; i < 100'000; ++i) distinct.push_back("x" + std::to_string(i));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(code(call("catalog_merge", {{"into", ids[0]}, {"from", distinct}})), "catalog.invalid");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  const test::Answer merged =
      call("catalog_merge", {{"into", ids[0]}, {"from", std::vector<std::string>(100'000, ids[1])}});
  ASSERT_TRUE(merged.ok) << merged.value;
  EXPECT_EQ(merged.value["photos"], json::array({{{"rel_path", "1.jpg"}, {"color", "red"}, {"position", 0}, {"folder", ""}},
                                                 {{"rel_path", "2.jpg"}, {"color", ""}, {"position", 1}, {"folder", ""}},
                                                 {{"rel_path", "3.jpg"}, {"color", ""}, {"position", 2}, {"folder", ""}}}))
      << "a shared path keeps the target's photo";
  EXPECT_EQ(merged.value["colors"], json::array({"قرمز", "سرمه\u200cای"}));
  EXPECT_EQ(products().size(), 3U);

  EXPECT_TRUE(call("catalog_delete", {{"id", ids[0]}}).ok);
  EXPECT_EQ(code(call("catalog_delete", {{"id", ids[0]}})), "catalog.not_found");

  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two"));
  EXPECT_EQ(call("catalog_products").value, json::array()) << "another brand has its own catalogue";
  EXPECT_EQ(code(call("catalog_delete", {{"id", ids[2]}})), "catalog.not_found");
}

// A photo moved to a product of another folder the page's way: that product saved with the photo
// and the folder it lies in, which in that one call takes it from the product holding it; the page
// may show it from there, and the saves that follow keep it where it is. A photo given without a
// folder is one of the product's own (the same path of another folder stays where it is). A path or
// folder that is not a safe one is refused, and a save of a product that is not there takes nothing.
TEST_F(Catalog, APhotoMovesToAProductOfAnotherFolder) {
  core::AssetScope assets;
  app.state().manage(std::shared_ptr<core::AssetScope>(&assets, [](core::AssetScope*) {}));
  const fs::path big = dir / "650";
  fs::create_directories(big);
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, big.string(), "650"));
  std::ofstream(folder / "a.jpg", std::ios::binary) << patterned_jpeg(1);
  const auto shop = workspace::replace_folder_products(*ws, scope, folder.string(),
                                                       {input("شال سبز", {{"a.jpg", "سبز", 0}, {"b.jpg", "", 1}}, {}, folder.string())})
                        .value();
  const auto other = workspace::replace_folder_products(*ws, scope, big.string(), {input("شال سبز", {{"a.jpg", "", 0}}, {}, big.string())})
                         .value();
  // The products as the page reads them.
  const auto listed = [&](const std::string& id) {
    const test::Answer all = call("catalog_products");
    for (const auto& p : all.value)
      if (p["id"] == id) return p;
    return json();
  };
  const json shop_read = listed(shop[0]);
  json given = listed(other[0]);
  given["photos"].push_back({{"rel_path", "a.jpg"}, {"color", "سبز"}, {"position", 1}, {"folder", folder.string()}});
  const auto save = [&](const std::string& id, const json& photo) {
    json product = given;
    product["photos"][1].update(photo);
    return call("catalog_update", {{"id", id}, {"product", product}});
  };
  const struct {
    const char* what;
    std::string id;
    json photo;
    std::string code;
  } refused[] = {
      {"a path out of the folder", other[0], {{"rel_path", "../a.jpg"}}, "catalog.invalid"},
      {"a relative folder", other[0], {{"folder", "shop"}}, "catalog.invalid"},
      {"a folder through ..", other[0], {{"folder", (big / ".." / "shop").string()}}, "catalog.invalid"},
      {"a folder with a NUL", other[0], {{"folder", folder.string() + std::string(1, '\0')}}, "catalog.invalid"},
      {"no such product", "nope", json::object(), "catalog.not_found"},
  };
  for (const auto& r : refused) EXPECT_EQ(code(save(r.id, r.photo)), r.code) << r.what;
  EXPECT_EQ(listed(shop[0])["photos"], shop_read["photos"]) << "nothing taken";

  ASSERT_TRUE(save(other[0], json::object()).ok);
  const json moved_photos = json::array({{{"rel_path", "a.jpg"}, {"color", ""}, {"position", 0}, {"folder", ""}},
                                         {{"rel_path", "a.jpg"}, {"color", "سبز"}, {"position", 1}, {"folder", folder.string()}}});
  EXPECT_EQ(listed(other[0])["photos"], moved_photos);
  EXPECT_EQ(listed(shop[0])["photos"], json::array({{{"rel_path", "b.jpg"}, {"color", ""}, {"position", 1}, {"folder", ""}}}))
      << "taken from the shop's product in the same call";
  EXPECT_TRUE(assets.open(folder.string() + "/a.jpg")) << "the page may show it from its own folder";

  // The page's second call, the shop's product saved without it: the photo stays where it went.
  json rest = shop_read;
  rest["photos"].erase(0);
  ASSERT_TRUE(call("catalog_update", {{"id", shop[0]}, {"product", rest}}).ok);
  EXPECT_EQ(listed(other[0])["photos"], moved_photos);

  // The page saves the product as it read it: the photo stays where it lies.
  json saved = listed(other[0]);
  saved["name"] = "شال سبز بزرگ";
  const test::Answer updated = call("catalog_update", {{"id", other[0]}, {"product", saved}});
  ASSERT_TRUE(updated.ok) << updated.text;
  EXPECT_EQ(updated.value["photos"], moved_photos);
  saved["photos"][1]["folder"] = "relative/shop";
  EXPECT_EQ(code(call("catalog_update", {{"id", other[0]}, {"product", saved}})), "catalog.invalid");

  // A photo given with no folder, as an older page gives it: the big folder's own b.jpg.
  saved = listed(other[0]);
  saved["photos"].push_back({{"rel_path", "b.jpg"}, {"color", ""}, {"position", 2}});
  const test::Answer own = call("catalog_update", {{"id", other[0]}, {"product", saved}});
  ASSERT_TRUE(own.ok) << own.text;
  EXPECT_EQ(own.value["photos"][2], json({{"rel_path", "b.jpg"}, {"color", ""}, {"position", 2}, {"folder", ""}}));
  EXPECT_EQ(listed(shop[0])["photos"].size(), 1u) << "the shop's b.jpg is another photo";
}

// A photo an earlier studio moved in from a drive that was not plugged in at the upgrade keeps
// pointing at its product's folder; once the drive is back, the catalogue shown gives it the
// drive's folder. (The file is taken back to schema 26 and upgraded by another program's open.)
TEST_F(Catalog, ShowingTheCatalogueLooksAgainAtAPhotoWhoseDriveWasAwayAtTheUpgrade) {
  const fs::path big = dir / "650", drive = dir / "drive";
  fs::create_directories(big);
  std::ofstream(big / "b1.jpg", std::ios::binary) << patterned_jpeg(1);
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, big.string(), "650"));
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, drive.string(), "drive"));
  ASSERT_TRUE(ws->with_conn([&](workspace::Conn& c) {
                  return c.exec_batch("INSERT INTO products (id, scope_key, name, folder, created_at, updated_at, made) "
                                      "VALUES ('big', '" + scope + "', 'شال', '" + big.string() + "', 5, 9, 1);"
                                      "INSERT INTO product_photos (product_id, rel_path, position, held) VALUES "
                                      "('big', 'b1.jpg', 0, 1), ('big', 'a2.jpg', 1, 1); PRAGMA user_version = 26");
                }).has_value());
  ASSERT_TRUE(workspace::Workspace::open(ws->root()).has_value());
  const auto places = [&] {
    std::vector<std::string> out;
    for (const auto& p : call("catalog_products").value)
      if (p["id"] == "big")
        for (const auto& photo : p["photos"]) out.push_back(photo["folder"].get<std::string>() + "|" + photo["rel_path"].get<std::string>());
    return out;
  };
  EXPECT_EQ(places(), (std::vector<std::string>{"|b1.jpg", "|a2.jpg"}));
  fs::create_directories(drive);
  std::ofstream(drive / "a2.jpg", std::ios::binary) << patterned_jpeg(2);
  EXPECT_EQ(places(), (std::vector<std::string>{"|b1.jpg", drive.string() + "|a2.jpg"}));
}

// The page's saves carry the photos each product had when the page read it: a rename or a move
// written after a description of the folder gave the products more photos changes only what the
// page changed, and the others stay where the description put them. A list read with an unsafe path
// is refused as the saved list is.
TEST_F(Catalog, ASaveOfWhatThePageReadKeepsWhatADescriptionGaveSince) {
  const auto ids = workspace::replace_folder_products(*ws, scope, "/f", {input("a", {{"1.jpg", "", 0}}), input("b", {{"2.jpg", "", 0}})})
                       .value();
  const json read = call("catalog_products").value;
  const auto as_read = [&](const std::string& id) {
    for (const json& p : read)
      if (p["id"] == id) return p;
    return json();
  };
  ASSERT_TRUE(workspace::replace_folder_products(
      *ws, scope, "/f", {input("a", {{"1.jpg", "", 0}, {"3.jpg", "", 1}}), input("b", {{"2.jpg", "", 0}, {"4.jpg", "", 1}})}));
  const auto paths_of = [&](const std::string& id) {
    const workspace::Product product = workspace::get_product(*ws, scope, id).value().value();
    std::vector<std::string> out;
    for (const auto& photo : product.photos) out.push_back(photo.rel_path);
    return out;
  };
  ASSERT_EQ(paths_of(ids[0]), (std::vector<std::string>{"1.jpg", "3.jpg"}));

  // The rename of «a», then the move of 2.jpg from «b» to «a», each from what the page read.
  json renamed = as_read(ids[0]);
  renamed["name"] = "a2";
  renamed["read_photos"] = renamed["photos"];
  ASSERT_TRUE(call("catalog_update", {{"id", ids[0]}, {"product", renamed}}).ok);
  EXPECT_EQ(paths_of(ids[0]), (std::vector<std::string>{"1.jpg", "3.jpg"}));
  json to = renamed;
  to["photos"].push_back({{"rel_path", "2.jpg"}, {"color", ""}, {"position", 1}, {"folder", "/f"}});
  ASSERT_TRUE(call("catalog_update", {{"id", ids[0]}, {"product", to}}).ok);
  json from = as_read(ids[1]);
  from["read_photos"] = from["photos"];
  from["photos"] = json::array();
  ASSERT_TRUE(call("catalog_update", {{"id", ids[1]}, {"product", from}}).ok);
  EXPECT_EQ(paths_of(ids[0]), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
  EXPECT_EQ(paths_of(ids[1]), std::vector<std::string>{"4.jpg"});

  json unsafe = renamed;
  unsafe["read_photos"][0]["rel_path"] = "../1.jpg";
  EXPECT_EQ(code(call("catalog_update", {{"id", ids[0]}, {"product", unsafe}})), "catalog.invalid");
}

TEST_F(Catalog, SalesFactsAreCheckedThenStored) {
  const std::string id = workspace::replace_folder_products(*ws, scope, "/f", {input("a", {})}).value().front();
  const auto facts = [](std::optional<std::string> price, std::optional<std::string> old_price = std::nullopt,
                        std::optional<std::string> note = std::nullopt, std::optional<bool> stock = std::nullopt) {
    return workspace::SalesFacts{std::move(price), std::move(old_price), std::move(note), stock};
  };
  struct Row {
    std::string what;
    workspace::SalesFacts facts;
    std::string code;  // "ok" or the error
    std::string price, old_price;
    std::optional<bool> in_stock;
  };
  const Row rows[] = {
      {"a price", facts("۱۲۰ هزار تومان", "150000"), "ok", "۱۲۰ هزار تومان", "150000", std::nullopt},
      {"stock only", facts(std::nullopt, std::nullopt, std::nullopt, true), "ok", "۱۲۰ هزار تومان", "150000", true},
      {"a line break", facts("12\n000"), "catalog.price_invalid", "۱۲۰ هزار تومان", "150000", true},
      {"a note with a return", facts(std::nullopt, std::nullopt, "a\rb"), "catalog.price_invalid", "۱۲۰ هزار تومان", "150000", true},
      {"no letter or digit", facts(std::nullopt, "--"), "catalog.price_invalid", "۱۲۰ هزار تومان", "150000", true},
      {"61 characters", facts(std::string(61, '1')), "catalog.price_invalid", "۱۲۰ هزار تومان", "150000", true},
      {"spaces clear the price", facts("   "), "ok", "", "150000", true},
  };
  for (const Row& r : rows) {
    const auto got = apply_catalog_sales(*ws, scope, id, r.facts);
    EXPECT_EQ(got ? "ok" : std::string(ipc::ipc_error_code(got.error())), r.code) << r.what;
    const auto stored = workspace::get_product(*ws, scope, id).value().value();
    EXPECT_EQ(stored.price, r.price) << r.what;
    EXPECT_EQ(stored.old_price, r.old_price) << r.what;
    EXPECT_EQ(stored.in_stock, r.in_stock) << r.what;
  }
  const auto missing = apply_catalog_sales(*ws, scope, "nope", facts("1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(ipc::ipc_error_code(missing.error()), "catalog.not_found");
}

TEST_F(Catalog, ScanCountsPartsAndKnownPhotos) {
  photo("a.jpg", 10, std::nullopt);
  photo("men/b.jpg", 20, std::nullopt);
  photo("men/c.jpg", 30, std::nullopt);
  const auto size_of = [&](const char* rel) { return fs::file_size(folder / rel); };
  const std::map<std::string, Described> store = {{"a.jpg", {size_of("a.jpg"), {}}},
                                                  {"men/b.jpg", {size_of("men/b.jpg") + 1, {}}}};
  ASSERT_TRUE(workspace::set_setting(*ws, described_cache_key(scope, folder.string()), store));

  const test::Answer all = call("catalog_scan", {{"folder", folder.string()}});
  ASSERT_TRUE(all.ok) << all.value;
  EXPECT_EQ(all.value["described"], 3);
  EXPECT_EQ(all.value["known"], 1) << "a changed size is not known";
  EXPECT_EQ(all.value["parts"], json::array({{{"name", ""}, {"photos", 1}, {"not_product", 0}, {"chosen", true}, {"described", 1}},
                                             {{"name", "men"}, {"photos", 2}, {"not_product", 0}, {"chosen", true}, {"described", 2}}}));
  EXPECT_EQ(all.value["vision"]["place"], "local");

  const test::Answer men = call("catalog_scan", {{"folder", folder.string()}, {"parts", {"men"}}, {"withLeftOut", nullptr}});
  EXPECT_EQ(men.value["described"], 2);
  EXPECT_EQ(men.value["known"], 0);

  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  EXPECT_EQ(code(call("catalog_scan", {{"folder", outside.string()}})), "media.folder_not_granted");
  EXPECT_EQ(code(call("catalog_scan", {{"folder", "shop"}})), "media.invalid_grant");
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, (dir / "gone").string(), "gone"));
  EXPECT_EQ(code(call("catalog_scan", {{"folder", (dir / "gone").string()}})), "media.invalid_grant");

  // The assistant's look over every allowed folder: the deleted one is left out.
  const auto named = catalog_folders(*ws, *app.state().try_get<Secrets>(), *host).value();
  ASSERT_EQ(named.size(), 1U);
  EXPECT_EQ(named[0].name, "shop");
  EXPECT_EQ(named[0].scan.known, 1U);
  EXPECT_EQ(named[0].scan.vision.place, "local");
}

TEST_F(Catalog, AnalysisDescribesGroupsAndStores) {
  photo("1.jpg", 10, ModelReply::text("here: " + vision_answer("Blue Shirt", "navy") + " done"));
  photo("2.jpg", 60, ModelReply::text(vision_answer("blue-shirt", "آبی", "back")));
  photo("3.jpg", 120, ModelReply::text(vision_answer("دامن", "black")));
  models_server.chat().script("local-m", {ModelReply::text(R"({"groups":[{"name":"پیراهن","photos":[0,1]},{"name":"دامن","photos":[2]}]})")});

  const test::Answer started = start();
  ASSERT_TRUE(started.ok) << started.value;
  const std::vector<json> events = job_events();
  EXPECT_EQ(states(events), (std::vector<std::string>{"describe:0", "describe:1", "describe:2", "describe:3", "group:3", "done:3"}));
  EXPECT_EQ(events.back(), json({{"job_id", started.value}, {"state", "done"}, {"done", 3}, {"total", 3}, {"products", 2},
                                 {"error", nullptr}}));
  EXPECT_EQ(vision_calls(), 3U);

  auto stored = products();
  ASSERT_EQ(stored.size(), 2U);
  const auto shirt = std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.name == "پیراهن"; });
  ASSERT_NE(shirt, stored.end());
  EXPECT_EQ(shirt->folder, folder.string());
  EXPECT_EQ(shirt->colors, (std::vector<std::string>{"سرمه\u200cای", "آبی"}));
  ASSERT_EQ(shirt->photos.size(), 2U);
  EXPECT_EQ(shirt->photos[1].rel_path, "2.jpg") << "the back view after the full one";

  // The grouping request carried the descriptions (colours folded), never the photos.
  const auto bodies = chat_bodies();
  const json& grouping = bodies.back();
  EXPECT_EQ(grouping["messages"][0]["content"], catalog_grouping_system_text());
  const std::string user = grouping["messages"][1]["content"];
  EXPECT_TRUE(user.starts_with("توضیح کاربر (داده): «لباس زنانه»\nتوصیف عکس‌ها (داده):\n[{\"index\":0,\"file\":\"1.jpg\""));
  EXPECT_NE(user.find("\"colors\":[\"سرمه\u200cای\"]"), std::string::npos);
  EXPECT_EQ(user.find("image_url"), std::string::npos);
  // The vision request: Persian texts, the note as data, the JPEG data URL.
  const json& vision = bodies.front();
  EXPECT_EQ(vision["messages"][0]["content"], describe_prompt(false, "").system);
  EXPECT_EQ(vision["messages"][1]["content"][0]["text"], describe_prompt(false, "لباس زنانه").user);
  EXPECT_TRUE(vision["messages"][1]["content"][1]["image_url"]["url"].get<std::string>().starts_with("data:image/jpeg;base64,"));

  // A re-run, which describes nothing again, keeps the product its photos make with its price;
  // the grouping's new name replaces the describer's old one, which the person never changed.
  const std::string shirt_id = shirt->id;
  workspace::SalesFacts price;
  price.price = "120000";
  ASSERT_TRUE(workspace::apply_sales_facts(*ws, scope, shirt_id, price).value());
  app.events.clear();
  models_server.chat().clear_journal();
  models_server.chat().script("local-m", {ModelReply::text("not json")});
  ASSERT_TRUE(start().ok);
  const std::vector<json> again = job_events();
  EXPECT_EQ(again.back()["state"], "done");
  EXPECT_EQ(vision_calls(), 0U);
  stored = products();
  ASSERT_EQ(stored.size(), 2U) << "the fallback groups Blue Shirt and blue-shirt as one product";
  const auto kept = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.id == shirt_id; });
  ASSERT_NE(kept, stored.end());
  EXPECT_EQ(kept->name, "Blue Shirt");
  EXPECT_EQ(kept->photos.size(), 2U);
  EXPECT_EQ(kept->price, "120000");
}

// A section larger than one run, run twice as it is: the first run takes the first 300 photos by
// name, the second the 100 no product holds yet (described now) and 200 of the first run's; the
// product the person renamed, priced and posted keeps its id, its name, price and post, and holds
// every photo of the section.
TEST_F(Catalog, ASectionOfFourHundredPhotosIsWholeAfterTwoRuns) {
  std::map<std::string, Described> store;
  std::vector<std::string> rels;
  for (int i = 0; i < 400; ++i) {
    const std::string rel = "autumn/" + std::to_string(1000 + i) + ".jpg";
    rels.push_back(rel);
    // The first 300 were described before; the vision model describes the rest.
    photo(rel, static_cast<std::uint8_t>(i), i < 300 ? std::nullopt : std::optional(ModelReply::text(vision_answer("مانتو"))));
    PhotoFacts facts;
    facts.product = "مانتو";
    facts.view = "full";
    if (i < 300) store[rel] = {fs::file_size(folder / rel), facts};
  }
  ASSERT_TRUE(workspace::set_setting(*ws, described_cache_key(scope, folder.string()), store));
  const auto run = [&] {
    app.events.clear();
    models_server.chat().script("local-m", {ModelReply::text("not json")});
    const test::Answer started = start();
    ASSERT_TRUE(started.ok) << started.value;
    ASSERT_EQ(job_events().back()["state"], "done");
  };

  const test::Answer first_scan = call("catalog_scan", {{"folder", folder.string()}});
  ASSERT_TRUE(first_scan.ok) << first_scan.value;
  EXPECT_EQ(first_scan.value["described"], 300);
  EXPECT_EQ(first_scan.value["known"], 300);
  EXPECT_EQ(first_scan.value["over_limit"], 100);
  EXPECT_EQ(first_scan.value["over_limit_new"], 100);
  run();
  ASSERT_EQ(products().size(), 1U);
  const workspace::Product made = products()[0];
  EXPECT_EQ(made.photos.size(), 300U);
  EXPECT_EQ(made.photos.back().rel_path, rels[299]);

  // The person's product: renamed, priced, and a queued post links to it.
  const json renamed = {{"name", "کیف چرمی قهوه‌ای"}, {"category", made.category}, {"colors", made.colors},
                        {"details", made.details},     {"folder", made.folder},     {"photos", json::array()}};
  json record = renamed;
  for (const auto& p : made.photos) record["photos"].push_back({{"rel_path", p.rel_path}, {"color", p.color}, {"position", p.position}});
  ASSERT_TRUE(call("catalog_update", {{"id", made.id}, {"product", record}}).ok);
  workspace::SalesFacts price;
  price.price = "۲۵۰٬۰۰۰ تومان";
  ASSERT_TRUE(apply_catalog_sales(*ws, scope, made.id, price));
  const std::string post = queued_id(post_request(write_output("p.jpg")));
  ASSERT_TRUE(workspace::link_post_to_product(*ws, post, made.id, "").value());

  const test::Answer second_scan = call("catalog_scan", {{"folder", folder.string()}});
  EXPECT_EQ(second_scan.value["described"], 300);
  EXPECT_EQ(second_scan.value["known"], 200) << "the 100 not described yet come first";
  EXPECT_EQ(second_scan.value["over_limit"], 100);
  EXPECT_EQ(second_scan.value["over_limit_new"], 0);
  models_server.chat().clear_journal();
  run();
  EXPECT_EQ(vision_calls(), 100U);
  ASSERT_EQ(products().size(), 1U);
  const workspace::Product whole = products()[0];
  EXPECT_EQ(whole.id, made.id);
  EXPECT_EQ(whole.name, "کیف چرمی قهوه‌ای");
  EXPECT_EQ(whole.price, "۲۵۰٬۰۰۰ تومان");
  EXPECT_TRUE(whole.last_posted_at.has_value());
  std::set<std::string> held;
  for (const auto& p : whole.photos) held.insert(p.rel_path);
  EXPECT_EQ(held, std::set<std::string>(rels.begin(), rels.end()));
  EXPECT_EQ(workspace::get_queued_post(*ws, post).value()->product_id, made.id);
  // The whole section's product can still be corrected on the page, which sends all its photos.
  record["photos"] = json::array();
  for (const auto& p : whole.photos) record["photos"].push_back({{"rel_path", p.rel_path}, {"color", p.color}, {"position", p.position}});
  record["details"] = "یقهٔ انگلیسی";
  const test::Answer corrected = call("catalog_update", {{"id", made.id}, {"product", record}});
  ASSERT_TRUE(corrected.ok) << corrected.value;
  EXPECT_EQ(corrected.value["photos"].size(), 400U);
}

// The sections a run did not reach, chosen alone: the second run adds their products and the first
// run's product keeps its id and photos; a run over the whole folder again takes the photos of
// what the first run left before the rest.
TEST_F(Catalog, ChosenSectionsKeepTheFirstRunsProducts) {
  std::map<std::string, Described> store;
  const std::vector<std::pair<std::string, int>> sections = {{"autumn", 300}, {"spring", 100}, {"summer", 22}};
  for (const auto& [section, count] : sections)
    for (int i = 0; i < count; ++i) {
      const std::string rel = section + "/" + std::to_string(i) + ".jpg";
      photo(rel, static_cast<std::uint8_t>(i), std::nullopt);
      PhotoFacts facts;
      facts.product = "کیف " + section;
      facts.view = "full";
      store[rel] = {fs::file_size(folder / rel), facts};
    }
  ASSERT_TRUE(workspace::set_setting(*ws, described_cache_key(scope, folder.string()), store));
  const auto run = [&](json extra) {
    app.events.clear();
    models_server.chat().script("local-m", {ModelReply::text("not json")});
    const test::Answer started = start(std::move(extra));
    ASSERT_TRUE(started.ok) << started.value;
    ASSERT_EQ(job_events().back()["state"], "done");
  };
  const auto photos_of = [&](const std::string& name) {
    for (const auto& p : products())
      if (p.name == name) return p.photos.size();
    return std::size_t{0};
  };

  run(json::object());
  ASSERT_EQ(products().size(), 1U);
  const std::string autumn = products()[0].id;
  EXPECT_EQ(photos_of("کیف autumn"), 300U);

  const json later = {{"parts", {"spring", "summer"}}};
  const test::Answer second_scan = call("catalog_scan", {{"folder", folder.string()}, {"parts", later["parts"]}});
  EXPECT_EQ(second_scan.value["described"], 122);
  EXPECT_EQ(second_scan.value["over_limit"], 0);
  run(later);
  EXPECT_EQ(products().size(), 3U);
  EXPECT_EQ(photos_of("کیف autumn"), 300U) << "the first run's product keeps its photos";
  EXPECT_EQ(photos_of("کیف spring"), 100U);
  EXPECT_EQ(photos_of("کیف summer"), 22U);

  // The whole folder again: every photo is in a product, so the run takes the first 300 by name
  // and leaves the rest where they are.
  const test::Answer third_scan = call("catalog_scan", {{"folder", folder.string()}});
  EXPECT_EQ(third_scan.value["over_limit"], 122);
  EXPECT_EQ(third_scan.value["over_limit_new"], 0);
  run(json::object());
  EXPECT_TRUE(workspace::get_product(*ws, scope, autumn).value()) << "under its id, which its posts link to";
  EXPECT_EQ(products().size(), 3U);
  EXPECT_EQ(photos_of("کیف autumn"), 300U);
  EXPECT_EQ(photos_of("کیف spring"), 100U);
  EXPECT_EQ(photos_of("کیف summer"), 22U);
}

TEST_F(Catalog, StartChecks) {
  EXPECT_EQ(code(start()), "catalog.no_photos");
  photo("1.jpg", 10, ModelReply::text(vision_answer("کیف")));
  EXPECT_EQ(code(start({{"folder", (dir / "elsewhere").string()}})), "media.folder_not_granted");
  EXPECT_EQ(code(start({{"folder", "relative"}})), "media.invalid_grant");

  // No vision model anywhere: refused, unless every photo is already described.
  Settings settings = workspace::get_setting<Settings>(*ws, "app_settings").value().value();
  settings.llm_endpoint = "";
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings));
  const test::Answer refused = start();
  EXPECT_TRUE(code(refused) == "catalog.no_vision_model" || code(refused) == "catalog.consent_required") << refused.value;
  const std::map<std::string, Described> store = {{"1.jpg", {fs::file_size(folder / "1.jpg"), {"کیف"}}}};
  ASSERT_TRUE(workspace::set_setting(*ws, described_cache_key(scope, folder.string()), store));
  ASSERT_TRUE(start().ok) << "a described folder needs no vision model";
  job_events();
  EXPECT_EQ(products().size(), 1U);

  EXPECT_TRUE(call("catalog_analyze_cancel").ok) << "a cancel without a job does nothing";
}

TEST_F(Catalog, AStopErrorEndsTheJobAndUnstartedPhotosAreNotCounted) {
  photo("1.jpg", 10, ModelReply::status_code(401));
  for (int i = 2; i <= 5; ++i) photo(std::to_string(i) + ".jpg", static_cast<std::uint8_t>(40 * i),
                                     ModelReply{.content = vision_answer("کیف"), .delay = std::chrono::milliseconds(50)});
  engines->local = true;  // one photo at a time
  ASSERT_TRUE(start().ok);
  const std::vector<json> events = job_events();
  EXPECT_EQ(events.back()["state"], "failed");
  EXPECT_EQ(events.back()["done"], 0);
  EXPECT_EQ(events.back()["total"], 5);
  EXPECT_FALSE(events.back()["error"].is_null());
  EXPECT_EQ(vision_calls(), 1U);
  EXPECT_TRUE(products().empty());
}

TEST_F(Catalog, CancelStopsAfterTheDescribedPhotos) {
  for (int i = 0; i < 10; ++i)
    photo(std::to_string(i) + ".jpg", static_cast<std::uint8_t>(20 * i),
          ModelReply{.content = vision_answer("کیف " + std::to_string(i), "", "full", "دسته " + std::to_string(i)),
                     .delay = std::chrono::milliseconds(150)});
  models_server.chat().script("local-m", {ModelReply::text("not json")});
  engines->local = true;  // one photo at a time, English prompts
  ASSERT_TRUE(start().ok);
  ASSERT_TRUE(testing_support::wait_until([&] {
    int done = 0;
    for (auto& [name, payload] : app.events_snapshot())
      if (name == "catalog-progress") done = payload["done"];
    return done >= 2;
  }));
  EXPECT_EQ(code(start()), "catalog.busy");
  EXPECT_TRUE(call("catalog_analyze_cancel").ok);
  EXPECT_EQ(code(start()), "catalog.busy") << "busy until the job has ended";
  const std::vector<json> events = job_events();
  EXPECT_EQ(events.back()["state"], "stopped");
  const int done = events.back()["done"];
  EXPECT_GE(done, 2);
  EXPECT_LT(done, 10);
  std::string names;
  for (const auto& p : products()) names += p.name + "|" + p.category + " ";
  EXPECT_EQ(products().size(), static_cast<std::size_t>(done)) << names;
  const json vision = chat_bodies().front();
  EXPECT_EQ(vision["messages"][0]["content"], describe_prompt(true, "").system);

  // A re-run describes only the rest: the described photos were kept one by one.
  app.events.clear();
  models_server.chat().clear_journal();
  engines->local = false;
  ASSERT_TRUE(start().ok);
  EXPECT_EQ(job_events().back()["state"], "done");
  EXPECT_EQ(vision_calls(), static_cast<std::size_t>(10 - done));
}

TEST_F(Catalog, ACancelBeforeTheStepsTakesOnlyStoredPhotos) {
  photo("1.jpg", 10, ModelReply::text(vision_answer("کیف")));
  photo("2.jpg", 50, ModelReply::text(vision_answer("کیف")));
  models_server.chat().script("local-m", {ModelReply::text("not json")});
  CatalogJob job;
  job.job_id = "j1";
  job.cancel = std::make_shared<std::atomic<bool>>(true);
  job.scope_key = scope;
  job.folder = folder.string();
  job.root = folder;
  job.photos = {{"1.jpg", fs::file_size(folder / "1.jpg")}, {"2.jpg", fs::file_size(folder / "2.jpg")}};
  run_catalog_job(app, job);
  EXPECT_EQ(states(job_events()), (std::vector<std::string>{"describe:0", "canceled:0"}));
  EXPECT_EQ(vision_calls(), 0U);

  const std::map<std::string, Described> store = {{"1.jpg", {job.photos[0].size, {"کیف"}}},
                                                  {"2.jpg", {job.photos[1].size, {"کیف"}}}};
  ASSERT_TRUE(workspace::set_setting(*ws, described_cache_key(scope, folder.string()), store));
  app.events.clear();
  run_catalog_job(app, job);
  const std::vector<json> events = job_events();
  EXPECT_EQ(states(events), (std::vector<std::string>{"describe:0", "describe:1", "describe:2", "group:2", "stopped:2"}));
  EXPECT_EQ(events.back()["products"], 1);
  EXPECT_EQ(vision_calls(), 0U);

  job.photos.clear();
  app.events.clear();
  job.cancel->store(false);
  run_catalog_job(app, job);
  const std::vector<json> none = job_events();
  ASSERT_EQ(none.size(), 2U);
  EXPECT_EQ(none.back()["error"]["code"], "catalog.no_photos");
}

// ---- a run the program's end cut short

extern "C" char** environ;

// The child program sits beside the test program.
fs::path analyze_child_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "catalog_analyze_child";
}

TEST_F(Catalog, ARunCutShortByTheProgramsEndIsToldOnceByTheNextScan) {
  for (int i = 0; i < 6; ++i)
    photo(std::to_string(i) + ".jpg", static_cast<std::uint8_t>(30 * i),
          ModelReply{.content = vision_answer("کیف " + std::to_string(i), "", "full", "دسته " + std::to_string(i)),
                     .delay = std::chrono::milliseconds(i == 5 ? 2000 : 0)});
  models_server.chat().script("local-m", {ModelReply::text("not json")});
  const json scan_args = {{"folder", folder.string()}};
  EXPECT_FALSE(call("catalog_scan", scan_args).value.contains("cut_short")) << "no run yet";

  // The run in a program of its own, killed once three photos are taken.
  const fs::path marker = dir / "stopped";
  const fs::path session = dir / "session";
  std::ofstream(session) << stored_token().value_or("");
  int status = 0;
  test::kill_child_at_marker({analyze_child_program().string(), (dir / "ws").string(), folder.string(), marker.string(),
                              "3", session.string()},
                             marker, status);

  // Another brand's scan does not see it; the brand's next scan tells it once, with the folder and
  // the count.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two"));
  EXPECT_FALSE(call("catalog_scan", scan_args).value.contains("cut_short"));
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b1", "Brand One"));
  test::Answer told = call("catalog_scan", scan_args);
  ASSERT_TRUE(told.ok) << told.value;
  ASSERT_TRUE(told.value.contains("cut_short")) << told.value;
  json cut = told.value["cut_short"];
  EXPECT_GT(cut["started_at"].get<std::int64_t>(), 0);
  cut.erase("started_at");
  EXPECT_EQ(cut, json({{"job_id", "cut-short-run"}, {"folder", folder.string()}, {"done", 3}, {"total", 6}}));
  EXPECT_EQ(told.value["known"], 3) << "the three taken photos were kept";
  EXPECT_FALSE(call("catalog_scan", scan_args).value.contains("cut_short")) << "told once";

  // A new run sends only the rest. While it runs here no scan takes its mark (though a program
  // without it in its registry would); once it ended nothing is left.
  engines->local = true;
  models_server.chat().clear_journal();
  const test::Answer started = start();
  ASSERT_TRUE(started.ok) << started.value;
  ASSERT_TRUE(testing_support::wait_until([&] {
    for (auto& [name, payload] : app.events_snapshot())
      if (name == "catalog-progress" && payload["done"] >= 4) return true;
    return false;
  }));
  EXPECT_FALSE(call("catalog_scan", scan_args).value.contains("cut_short")) << "running here";
  ASSERT_TRUE(jobs->running()) << "the last photo's answer takes 2 s";
  EXPECT_EQ(job_events().back()["state"], "done");
  EXPECT_EQ(vision_calls(), 3U);
  EXPECT_FALSE(call("catalog_scan", scan_args).value.contains("cut_short")) << "a run that ended leaves no mark";
}

TEST(CatalogPhotos, ToneAndDataUrl) {
  const fs::path dir = fs::temp_directory_path() / ("catalog-photos-" + core::uuid_v4());
  fs::create_directories(dir);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  media::Image one(1, 1, 3);
  one.at(0, 0)[0] = 200;
  one.at(0, 0)[1] = 16;
  one.at(0, 0)[2] = 0;
  EXPECT_EQ(photo_tone(write("one.png", media::encode_png(one).value())), "#c81000");
  media::Image flat(300, 100, 3);
  std::fill(flat.data(), flat.data() + flat.size_bytes(), std::uint8_t{0x40});
  EXPECT_EQ(photo_tone(write("flat.png", media::encode_png(flat).value())), "#404040");
  EXPECT_EQ(photo_tone(write("bad.jpg", "not a picture")), "");
  EXPECT_EQ(photo_tone(dir / "missing.jpg"), "");

  media::Image big(1000, 500, 3);
  std::fill(big.data(), big.data() + big.size_bytes(), std::uint8_t{0x80});
  const std::string url = photo_data_url(write("big.png", media::encode_png(big).value())).value();
  ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(code_of(photo_data_url(dir / "bad.jpg")), "media.decode");
  EXPECT_EQ(code_of(photo_data_url(dir / "missing.jpg")), "media.io");
  fs::remove_all(dir);
}

// An exception that escapes the job ends it "failed" with "app.unknown" and frees the slot; the
// folder's products stay as they were.
TEST_F(Catalog, AJobStoppedByAnExceptionEndsFailed) {
  ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, folder.string(), {input("کیف", {{"old.jpg", "", 0}}, {}, folder.string())}));
  photo("1.jpg", 10, ModelReply::text(vision_answer("پیراهن")));
  engines->broken = true;
  ASSERT_TRUE(start().ok);
  const auto events = job_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "failed");
  EXPECT_EQ(events.back()["error"]["code"], "app.unknown");
  EXPECT_FALSE(jobs->running());
  ASSERT_EQ(products().size(), 1u);
  EXPECT_EQ(products()[0].name, "کیف");
  engines->broken = false;
}

}  // namespace
}  // namespace studio
