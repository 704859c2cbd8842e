// The work library on a signed-in studio over a granted folder of test-made files: the scan and
// its reconciliation, thumbnails, the listing, triage, tags and shoots through the dispatcher, and
// the services of catalogue making and the assistant.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/library/library_stage_commands.hpp"
#include "commands/library/work_library_commands.hpp"
#include "context/common/cloud_context.hpp"
#include "context/library/work_library.hpp"
#include "core/asset_scope.hpp"
#include "media/codec.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/library.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string plain_jpeg() {
  media::Image img(16, 12, 3);
  // A gradient with its own offset per channel. The largest sum, 135 + 55 + 80 = 270, wraps to 14
  // in a byte, which does no harm in a test picture.
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) img.at(x, y)[c] = static_cast<std::uint8_t>(x * 9 + y * 5 + c * 40);
  return media::encode_jpeg(img, 90).value();
}

// A JPEG whose EXIF block carries `date` ("YYYY:MM:DD HH:MM:SS") as IFD0's DateTime.
std::string jpeg_taken(const std::string& date) {
  const std::string body = plain_jpeg();
  // The length is given because the header contains NUL bytes, at which a plain literal would end.
  // The header announces low byte first order, which u16 and u32 follow, and a first directory at
  // offset 8.
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto u16 = [&](unsigned v) { tiff.push_back(char(v & 0xff)), tiff.push_back(char(v >> 8)); };
  auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  u16(1);
  // One entry: 20 characters of text stored at offset 26. The header takes 8 bytes, the entry
  // count 2, the entry 12 and the link to a next directory 4, which makes 26. So the date must
  // have exactly 19 characters, the closing NUL being the 20th.
  u16(0x0132), u16(2), u32(20), u32(26);
  u32(0);
  tiff += date;
  tiff.push_back('\0');
  const std::string app1 = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker before it. It is written
  // high byte first below, the opposite of the block inside.
  const unsigned len = static_cast<unsigned>(app1.size() + 2);
  // The first two bytes are the start marker. The new segment goes right behind it, and the rest
  // of the picture follows from byte 2.
  std::string out = body.substr(0, 2);
  out += "\xff\xe1";
  out.push_back(char(len >> 8));
  out.push_back(char(len & 0xff));
  return out + app1 + body.substr(2);
}

// A signed-in studio with a brand selected and one granted, still empty folder. Tests put files
// there, scan through add or the commands, and read the result back with items, names and shoots.
// Refused calls come back from add and items as an object holding the error code, so success and
// refusal are compared in the same way.
class WorkLibrary : public test::SignInFixture {
 protected:
  WorkLibrary() {
    table.begin_module("work_library");
    register_work_library_commands(table);
    table.begin_module("library_stage");
    register_library_stage_commands(table);
    app.state().manage(std::shared_ptr<core::AssetScope>(&assets, [](core::AssetScope*) {}));
  }
  // Signing in comes first because library rows are kept under the selected brand. The folder's
  // last name, "Summer", is what a new shoot is titled by when the request gives no title.
  void SetUp() override {
    sign_in_and_select();
    photos = dir.path() / "Photos" / "Summer";
    fs::create_directories(photos);
    grant(photos.string());
  }
  void grant(const std::string& folder) {
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder, "Photos").has_value());
  }
  // Makes the parent folders and replaces an existing file. The bytes need not fit the suffix, and
  // several tests rely on that.
  fs::path put(const std::string& rel, const std::string& bytes) const {
    const fs::path p = photos / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Scans the fixture's folder unless the request names another one.
  json add(json request) {
    if (!request.contains("folder")) request["folder"] = photos.string();
    const test::Answer r = call("library_add", {{"request", request}});
    return r.ok ? r.value : json{{"error", code(r)}};
  }
  static json counts(unsigned added, unsigned changed, unsigned back, unsigned missing) {
    return {{"added", added}, {"changed", changed}, {"back", back}, {"missing", missing}};
  }
  json items(json filter = json::object()) {
    const test::Answer r = call("library_items", {{"filter", filter}});
    return r.ok ? r.value : json{{"error", code(r)}};
  }
  // Gives the paths in listing order, so it also checks sorting. Meant for filters the command
  // accepts, since an error answer holds no items.
  std::vector<std::string> names(json filter = json::object()) {
    std::vector<std::string> out;
    const json page = items(std::move(filter));
    for (const auto& i : page["items"]) out.push_back(i["rel_path"]);
    return out;
  }
  json key(const std::string& rel) const { return {{"folder", photos.string()}, {"rel_path", rel}}; }
  std::string scope() const { return current_brand_scope(*ws).value(); }
  json shoots() { return call("library_overview").value["shoots"]; }

  core::AssetScope assets;
  fs::path photos;
};

TEST_F(WorkLibrary, FirstScanAddsPhotosAndCountsTheRestThenASecondChangesNothing) {
  put("a.jpg", jpeg_taken("2024:05:01 10:00:00"));
  put("b.jpg", jpeg_taken("2024:05:01 11:00:00"));
  put("c.jpg", jpeg_taken("2024:05:02 09:00:00"));
  put("d.jpg", jpeg_taken("2024:05:02 09:30:00"));
  // Left out because of its name: an ordinary name with .png is taken in as a photo by other tests
  // here.
  put("screenshot_1.png", plain_jpeg());
  put("clip.mp4", "not a video");

  const json first = add(json::object());
  ASSERT_FALSE(first.contains("error")) << first;
  // The six files split into 4 added, 1 left out and 1 video.
  EXPECT_EQ(first["reconciled"], counts(4, 0, 0, 0));
  EXPECT_EQ(first["left_out"], 1);
  EXPECT_EQ(first["unsupported_video"], 1);
  EXPECT_EQ(first["truncated"], false);

  const json shoot = shoots().at(0);
  EXPECT_EQ(shoot["id"], first["shoot_id"]);
  EXPECT_EQ(shoot["title"], "Summer");
  EXPECT_EQ(shoot["day"], "2024-05-02");  // two days of two photos each: the later wins
  EXPECT_EQ(shoot["total"], 4);
  // The EXIF text "2024:05:01 10:00:00" is stored in ISO form; by name a.jpg comes first.
  EXPECT_EQ(items({{"order", "name"}})["items"][0]["taken_at"], "2024-05-01T10:00:00");

  const test::Answer again = call("library_rescan", {{"shootId", first["shoot_id"]}});
  ASSERT_TRUE(again.ok) << again.value;
  // The reconciled counts tell what changed in the library, so they are 0 now. left_out and
  // unsupported_video tell what the scan met, so they repeat.
  EXPECT_EQ(again.value["reconciled"], counts(0, 0, 0, 0));
  EXPECT_EQ(again.value["left_out"], 1);
  EXPECT_EQ(again.value["unsupported_video"], 1);
  EXPECT_EQ(shoots().size(), 1u);
}

TEST_F(WorkLibrary, DeleteRestoreAndTouchAreMissingBackAndChangedWithMarksKept) {
  put("a.jpg", plain_jpeg());
  const fs::path b = put("b.jpg", plain_jpeg());
  const std::string id = add(json::object())["shoot_id"];
  // A mark set before the file disappears, to be found again after it has come back.
  ASSERT_TRUE(call("library_triage", {{"keys", {key("b.jpg")}}, {"patch", {{"priority", 2}}}}).ok);
  const auto rescan = [&] { return call("library_rescan", {{"shootId", id}}).value["reconciled"]; };

  fs::remove(b);
  EXPECT_EQ(rescan(), counts(0, 0, 0, 1));
  // A missing item drops out of the default listing, but its row stays and the overview still
  // counts it.
  EXPECT_EQ(names(), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(call("library_overview").value["counts"]["missing"], 1);

  put("b.jpg", plain_jpeg());
  // The new file's time is moved, so it cannot match the old one by chance. A file that returns
  // counts as back, even with another time, and not as changed too.
  fs::last_write_time(b, fs::last_write_time(b) - std::chrono::hours(1));
  EXPECT_EQ(rescan(), counts(0, 0, 1, 0));
  // Two hours forward from one hour back: the time differs from the one last scanned, and now the
  // item was present, so it counts as changed.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::hours(2));
  EXPECT_EQ(rescan(), counts(0, 1, 0, 0));
  EXPECT_EQ(items()["items"][0]["rel_path"], "b.jpg");  // priority 2 first: its mark stayed
  EXPECT_EQ(items()["items"][0]["priority"], 2);
}

TEST_F(WorkLibrary, ASubPathScansOnlyBelowItAndNamesTheShoot) {
  put("a/x.jpg", plain_jpeg());
  put("a/b/y.jpg", plain_jpeg());
  // "ab" begins with the letter of "a" but is another folder, so a comparison by bare prefix would
  // wrongly take this file in.
  put("ab/z.jpg", plain_jpeg());
  ASSERT_EQ(add(json::object())["reconciled"], counts(3, 0, 0, 0));
  fs::remove(photos / "a/x.jpg");
  fs::remove(photos / "ab/z.jpg");

  // Spaces and outer slashes are trimmed from the sub path. Two files are gone by now, but a scan
  // judges just the part it covers.
  const json sub = add({{"sub", " /a/ "}});
  EXPECT_EQ(sub["reconciled"], counts(0, 0, 0, 1));  // ab/z.jpg is not below a/
  const json deeper = add({{"sub", " /a/b/ "}});
  // a/b/y.jpg is still there, and the loss of a/x.jpg lies above this sub path.
  EXPECT_EQ(deeper["reconciled"], counts(0, 0, 0, 0));
  std::vector<std::string> titles;
  const json all = shoots();
  for (const auto& s : all) titles.push_back(s["title"]);
  // A shoot made from a sub path is named by its last segment, "b" for "a/b".
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "b"), 1);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "a"), 1);

  // A sub path may not climb out of the granted folder.
  EXPECT_EQ(add({{"sub", "../elsewhere"}}), json({{"error", "library.invalid"}}));
}

TEST_F(WorkLibrary, TitlesOfNewShoots) {
  struct Case {
    std::optional<std::string> title;
    std::string sub, folder, want;
  };
  const std::string long_name(90, 'n');
  // The order of choice is the trimmed title, the last segment of the sub path, the last name of
  // the folder, and then the fixed title when the folder is the root. Trailing slashes of either
  // kind are ignored. A name taken from a path is cut to 80 characters, whereas a title of 81 in a
  // request is refused.
  const Case cases[] = {
      {std::nullopt, "", "/p/Photos/Summer\\", "Summer"},
      {std::nullopt, "", "/p/Photos/Summer//", "Summer"},
      {"  Spring  ", "a/b", "/p", "Spring"},
      {"   ", "a/b", "/p", "b"},
      {std::nullopt, "", "/", std::string(kNewShootTitle)},
      {std::nullopt, long_name, "/p", std::string(80, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(new_shoot_title(c.title, c.sub, c.folder), c.want) << c.folder;
}

TEST_F(WorkLibrary, ShootDayIsTheMostCommonDateAndTodayWithoutDates) {
  using F = workspace::LibraryFile;
  // 2024-05-01 appears twice against once for the other day.
  EXPECT_EQ(shoot_date({F{"a", "2024-05-01T10:00:00"}, F{"b", "2024-05-02T10:00:00"}, F{"c", "2024-05-01T12:00:00"}}),
            "2024-05-01");
  // One photo each, so the later day wins, whatever the order of the files.
  EXPECT_EQ(shoot_date({F{"a", "2024-05-03T10:00:00"}, F{"b", "2024-05-02T10:00:00"}}), "2024-05-03");
  // An empty or partial date does not take part, and without any full date there is no answer.
  EXPECT_EQ(shoot_date({F{"a", ""}, F{"b", "2024-05"}}), std::nullopt);

  // This picture has no EXIF block and so no date, which makes the shoot fall back to the current
  // day.
  put("a.png", plain_jpeg());
  add(json::object());
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The fallback is compared with the local calendar day, not the UTC one.
  localtime_r(&now, &tm);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  EXPECT_EQ(shoots().at(0)["day"], today);
}

TEST_F(WorkLibrary, CatalogueShootsCarryTheFolderDocuments) {
  put("cup.jpg", plain_jpeg());
  put("prices.pdf", "%PDF-1.4");
  put("list.xlsx", "PK");
  const json catalog = add({{"kind", "catalog"}});
  // One photo and two documents: a shoot of kind "catalog" takes in the folder's documents as
  // well.
  EXPECT_EQ(catalog["reconciled"], counts(3, 0, 0, 0));
  EXPECT_EQ(items({{"kind", "document"}})["total"], 2);

  // Another kind does not look at documents, so the two rows in the same folder are not seen by
  // this scan and become missing.
  const json plain = add({{"kind", "event"}});
  EXPECT_EQ(plain["reconciled"], counts(0, 0, 0, 2));
  // A rescan goes by the kind of the shoot it is given, so the documents are found again.
  const test::Answer back = call("library_rescan", {{"shootId", catalog["shoot_id"]}});
  EXPECT_EQ(back.value["reconciled"], counts(0, 0, 2, 0));
}

TEST_F(WorkLibrary, RefusedScansWriteNothing) {
  put("a.jpg", plain_jpeg());
  EXPECT_EQ(add({{"shoot_id", "no-such-shoot"}}), json({{"error", "library.shoot_unknown"}}));
  EXPECT_EQ(add({{"title", std::string(81, 't')}}), json({{"error", "library.invalid"}}));
  EXPECT_EQ(add({{"kind", "trip"}}), json({{"error", "library.invalid"}}));
  EXPECT_EQ(add({{"folder", (dir.path() / "other").string()}}), json({{"error", "media.folder_not_granted"}}));
  // with_missing widens the listing to missing items too, so 0 shows that no row of any sort was
  // written.
  EXPECT_EQ(items({{"with_missing", true}})["total"], 0);
  EXPECT_TRUE(shoots().empty());

  // A shoot made by hand has no folder to scan, which is answered as a folder not granted; an
  // unknown id has its own error.
  const std::string hand = call("library_shoot_save", {{"shoot", {{"title", "By hand"}, {"kind", "shoot"}}}}).value;
  EXPECT_EQ(code(call("library_rescan", {{"shootId", hand}})), "media.folder_not_granted");
  EXPECT_EQ(code(call("library_rescan", {{"shootId", "nope"}})), "library.shoot_unknown");
}

TEST_F(WorkLibrary, ATruncatedScanMarksItemsBeyondTheLimitMissing) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) put(n, plain_jpeg());
  // Calls the service directly because the file limit is a parameter that the command's request
  // does not carry.
  auto first = scan_library_folder(*ws, AddRequest{photos.string(), "", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(first.has_value());
  AddRequest again{photos.string(), "", first->shoot_id, std::nullopt, std::nullopt};
  auto cut = scan_library_folder(*ws, again, 2);
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->truncated);
  // The scan stops after two files and never sees c.jpg, so its item is marked missing although
  // the file is still on the disk. A cut-short scan is reconciled like a full one.
  EXPECT_EQ(cut->reconciled.missing, 1u);
  EXPECT_EQ(names({{"order", "name"}}), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(WorkLibrary, ThumbnailsAreMadeOncePerFileVersion) {
  const fs::path a = put("a.jpg", plain_jpeg());
  const json args = {{"folder", photos.string()}, {"relPath", "a.jpg"}};
  const test::Answer first = call("library_thumb", args);
  ASSERT_TRUE(first.ok) << first.value;
  const fs::path thumb = first.value.get<std::string>();
  EXPECT_EQ(thumb.parent_path(), ws->cache_dir() / "library-thumbs");
  // Either form of the path may be the granted one, since the temporary folder can lie behind a
  // symbolic link.
  EXPECT_TRUE(assets.allows(fs::canonical(thumb)) || assets.resolve(thumb.string()).has_value());
  auto decoded = media::decode_picture_file(thumb);
  ASSERT_TRUE(decoded.has_value());
  // The source is 16 by 12, so a small picture is scaled up until its longer side is 256.
  EXPECT_EQ(std::max(decoded->image.width(), decoded->image.height()), 256u);

  const auto before = fs::last_write_time(thumb);
  EXPECT_EQ(call("library_thumb", args).value, first.value);
  // An unchanged write time shows that the second call reused the file instead of writing the same
  // bytes again.
  EXPECT_EQ(fs::last_write_time(thumb), before);

  // A new write time makes a new version of the photo, so the thumbnail gets another path. The
  // earlier one stays, which gives the two files counted below.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::hours(1));
  const test::Answer changed = call("library_thumb", args);
  EXPECT_NE(changed.value, first.value);
  EXPECT_EQ(std::distance(fs::directory_iterator(thumb.parent_path()), fs::directory_iterator()), 2);

  // A file that is not there, a path leaving the folder and a path naming a folder all get the
  // same answer.
  for (const auto& [rel, want] : std::vector<std::pair<std::string, std::string>>{
           {"missing.jpg", "library.invalid"}, {"../a.jpg", "library.invalid"}, {"sub", "library.invalid"}}) {
    fs::create_directories(photos / "sub");
    EXPECT_EQ(code(call("library_thumb", {{"folder", photos.string()}, {"relPath", rel}})), want) << rel;
  }
}

TEST_F(WorkLibrary, TwoMakersOfOneThumbnailLeaveOneCompleteFile) {
  put("a.jpg", plain_jpeg());
  std::vector<std::thread> makers;
  std::vector<bool> made(4);
  for (int i = 0; i < 4; ++i)
    makers.emplace_back([&, i] { made[i] = library_thumbnail(*ws, photos.string(), "a.jpg").has_value(); });
  for (auto& t : makers) t.join();
  for (bool m : made) EXPECT_TRUE(m);
  const fs::path dir_ = ws->cache_dir() / "library-thumbs";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path());
  // All four makers aim at one name. One file means that no partial or temporary one was left
  // beside it, and decoding it shows that it is whole.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(media::decode_picture_file(files[0]).has_value());
}

TEST_F(WorkLibrary, ListingPagesOrdersAndAllowedFolders) {
  // With the two files below this makes 132 items. The content "x" is no picture, and listing does
  // not need it to be one.
  for (int i = 0; i < 130; ++i) put("p" + std::to_string(1000 + i) + ".png", "x");
  put("50%off.jpg", plain_jpeg());
  put("d50x.jpg", jpeg_taken("2024:01:01 00:00:00"));
  add(json::object());
  // Without a limit a page holds 120 items; the total counts all matches, whatever the page.
  EXPECT_EQ(items()["items"].size(), 120u);
  EXPECT_EQ(items({{"limit", 1000}})["items"].size(), 132u);
  EXPECT_EQ(items({{"limit", 5}, {"offset", 100}})["total"], 132);
  // The percent sign is taken as text. As a wildcard it would also have matched d50x.jpg.
  EXPECT_EQ(names({{"text", "50%"}}), std::vector<std::string>{"50%off.jpg"});
  // One unknown state refuses the whole filter rather than being skipped.
  EXPECT_EQ(items({{"states", {"raw", "unknown"}}}), json({{"error", "library.invalid"}}));

  ASSERT_TRUE(call("library_triage", {{"keys", {key("p1005.png")}}, {"patch", {{"priority", 3}}}}).ok);
  const auto first = names();
  EXPECT_EQ(first[0], "p1005.png");  // priority first
  EXPECT_EQ(first[1], "d50x.jpg");   // then dated before undated

  // Taking back the grant hides the folder's items without deleting them: after the new grant the
  // priority set above still puts p1005.png first.
  ASSERT_TRUE(workspace::delete_allowed_folder(*ws, photos.string()).has_value());
  EXPECT_EQ(items(), json({{"items", json::array()}, {"total", 0}}));
  grant(photos.string());
  EXPECT_EQ(names()[0], "p1005.png");
}

TEST_F(WorkLibrary, TriageTagsAndShootsThroughTheCommands) {
  put("a.jpg", plain_jpeg());
  put("b.jpg", plain_jpeg());
  const std::string shoot = add(json::object())["shoot_id"];
  // Recording an output raises a.jpg to "cutout", which the triage calls below then meet.
  ASSERT_TRUE(workspace::record_library_output(*ws, scope(), {photos.string(), "a.jpg", "cutout", "x/a.png", "", 0})
                  .value()
                  .has_value());
  const auto triage = [&](json keys, json patch) {
    const test::Answer r = call("library_triage", {{"keys", keys}, {"patch", patch}});
    return r.ok ? r.value : json(code(r));
  };
  // The answer is the number of items changed. Here the priority is what changes: "selected" does
  // not lower an item that is already at "cutout", so the same state alone changes nothing.
  EXPECT_EQ(triage({key("a.jpg")}, {{"state", "selected"}, {"priority", 2}}), 1);
  EXPECT_EQ(triage({key("a.jpg")}, {{"state", "selected"}}), 0);
  EXPECT_EQ(items({{"states", {"cutout"}}})["items"][0]["priority"], 2);
  // A priority or note out of range leaves the item as it is and answers 0, while an empty key
  // list or an unknown shoot is an error.
  EXPECT_EQ(triage({key("b.jpg")}, {{"priority", 4}}), 0);
  EXPECT_EQ(triage({key("b.jpg")}, {{"note", std::string(301, 'n')}}), 0);
  EXPECT_EQ(triage(json::array(), {{"priority", 1}}), "library.invalid");
  EXPECT_EQ(triage({key("b.jpg")}, {{"shoot", "nope"}}), "library.shoot_unknown");
  // An empty shoot id takes the items out of their shoot, which itself stays with a total of 0.
  EXPECT_EQ(triage({key("a.jpg"), key("b.jpg")}, {{"shoot", ""}}), 2);
  EXPECT_EQ(shoots()[0]["total"], 0);

  const auto tag = [&](json keys, std::string t, bool on) {
    const test::Answer r = call("library_tag", {{"keys", keys}, {"tag", t}, {"on", on}});
    return r.ok ? r.value : json(code(r));
  };
  // The key without a row is passed over and does not count.
  EXPECT_EQ(tag({key("a.jpg"), key("none.jpg")}, "سفید", true), 1);
  EXPECT_EQ(tag({key("a.jpg")}, "سفید", true), 0);
  EXPECT_EQ(names({{"tag", "سفید"}}), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(call("library_overview").value["tags"], json::parse(R"([{"tag":"سفید","count":1}])"));
  EXPECT_EQ(tag({key("a.jpg")}, "سفید", false), 1);
  // A tag that is blank or longer than 30 characters is refused; one with a control character is
  // ignored and answers 0.
  EXPECT_EQ(tag({key("a.jpg")}, "   ", true), "library.invalid");
  EXPECT_EQ(tag({key("a.jpg")}, std::string(31, 't'), true), "library.invalid");
  EXPECT_EQ(tag({key("a.jpg")}, "a\tb", true), 0);

  const auto save = [&](json s) {
    const test::Answer r = call("library_shoot_save", {{"shoot", s}});
    return r.ok ? r.value : json(code(r));
  };
  EXPECT_EQ(save({{"title", "x"}, {"kind", "trip"}}), "library.invalid");
  EXPECT_EQ(save({{"title", "x"}, {"kind", "shoot"}, {"day", "2024/05/01"}}), "library.invalid");
  EXPECT_TRUE(save({{"title", "x"}, {"kind", "shoot"}, {"day", "2024-13-45"}}).is_string());
  EXPECT_EQ(save({{"id", "nope"}, {"title", "x"}, {"kind", "shoot"}}), "library.shoot_unknown");
  // Saving with an id updates that shoot and answers the same id, and the title is trimmed.
  EXPECT_EQ(save({{"id", shoot}, {"title", " Renamed "}, {"kind", "event"}}), shoot);
  bool found = false;
  const json all = shoots();
  for (const auto& s : all)
    if (s["id"] == shoot) {
      found = true;
      EXPECT_EQ(s["title"], "Renamed");
      EXPECT_EQ(s["folder"], photos.string());  // kept from the scan
    }
  EXPECT_TRUE(found);

  EXPECT_TRUE(call("library_shoot_delete", {{"id", shoot}}).ok);
  // Deleting is not repeatable without notice: the second call no longer finds the shoot.
  EXPECT_EQ(code(call("library_shoot_delete", {{"id", shoot}})), "library.shoot_unknown");
}

TEST_F(WorkLibrary, OverviewListsCampaignsProductsAndCounts) {
  put("a.jpg", plain_jpeg());
  add(json::object());
  // Two of the three products share a name, which the overview lists once, in sorted order.
  std::vector<workspace::ProductInput> products(3);
  products[0].name = "کیف";
  products[1].name = "Cup";
  products[2].name = "کیف";
  ASSERT_TRUE(workspace::replace_folder_products(*ws, scope(), photos.string(), products).has_value());
  const json overview = call("library_overview").value;
  EXPECT_EQ(overview["products"], json({"Cup", "کیف"}));
  EXPECT_EQ(overview["counts"]["total"], 1);
  EXPECT_EQ(overview["counts"]["raw"], 1);
  // Products stored for the folder do not put a product on its photos, so the photo still counts
  // as having none.
  EXPECT_EQ(overview["counts"]["no_product"], 1);
  EXPECT_TRUE(overview["campaigns"].is_array());
}

TEST_F(WorkLibrary, DerivedPicturesAreListedWhileTheirFilesExistAndSavedOutsideTheFolders) {
  put("a.jpg", plain_jpeg());
  add(json::object());
  media::Image cut(8, 8, 4);
  const fs::path png = ws->projects_dir() / "stage" / "a.png";
  fs::create_directories(png.parent_path());
  std::ofstream(png, std::ios::binary) << media::encode_png(cut).value();
  const fs::path jpg = ws->projects_dir() / "stage" / "a-edit.jpg";
  std::ofstream(jpg, std::ios::binary) << plain_jpeg();
  // Outputs are recorded with a path relative to the projects folder and listed with the full one.
  const std::string cutout =
      workspace::record_library_output(*ws, scope(), {photos.string(), "a.jpg", "cutout", "stage/a.png", "", 0})
          .value()
          .value();
  const std::string edit =
      workspace::record_library_output(*ws, scope(), {photos.string(), "a.jpg", "edit", "stage/a-edit.jpg", "s1", 2})
          .value()
          .value();
  const json args = {{"folder", photos.string()}, {"relPath", "a.jpg"}};
  const json listed = call("library_derived", args).value;
  ASSERT_EQ(listed.size(), 2u) << listed;
  EXPECT_EQ(listed[0]["id"], cutout);
  EXPECT_EQ(listed[0]["path"], png.string());
  EXPECT_EQ(listed[1]["session_id"], "s1");
  EXPECT_EQ(listed[1]["attempt"], 2);

  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // Answers "ok" or the error's code; the other arguments are the same for each case.
  const auto save = [&](const std::string& id, const fs::path& dest) {
    json a = args;
    a["id"] = id;
    a["dest"] = dest.string();
    return code(call("library_derived_save", a));
  };
  // The destination's suffix picks the format and its case does not matter: .JPEG on a JPEG source
  // is a plain copy.
  EXPECT_EQ(save(edit, out / "copy.JPEG"), "ok");
  EXPECT_EQ(fs::file_size(out / "copy.JPEG"), fs::file_size(jpg));  // same kind: copied unchanged
  // A PNG saved under .jpg has to be encoded anew, so the result is decoded to show that it is a
  // real picture.
  EXPECT_EQ(save(cutout, out / "cut.jpg"), "ok");
  EXPECT_TRUE(media::decode_picture_file(out / "cut.jpg").has_value());
  fs::create_directories(photos / "exports");
  // Four destinations are refused: inside a granted folder, inside the studio's own folder, with a
  // suffix it does not write, and in a folder that does not exist, which is not created.
  EXPECT_EQ(save(edit, photos / "exports" / "x.jpg"), "export.write_failed");
  EXPECT_EQ(save(edit, ws->root() / "x.jpg"), "export.write_failed");
  EXPECT_EQ(save(edit, out / "x.gif"), "export.write_failed");
  EXPECT_EQ(save(edit, out / "none" / "x.jpg"), "export.write_failed");
  EXPECT_EQ(save("nope", out / "x.jpg"), "library.invalid");

  // Without its file an output is neither listed nor saved, although its row was never deleted.
  fs::remove(png);
  EXPECT_EQ(call("library_derived", args).value.size(), 1u);
  EXPECT_EQ(save(cutout, out / "gone.png"), "library.invalid");
}

// ---- services

TEST_F(WorkLibrary, ProductPhotosAreOrderedByTheirMarks) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "r1.jpg", "r2.jpg"}) put(n, plain_jpeg());
  add(json::object());
  // The product is put on the item with the mark, because marks count towards the order for items
  // that carry the product. d.jpg gets no mark and no product.
  const auto mark = [&](const char* rel, json patch) {
    patch["product"] = "Cup";
    ASSERT_TRUE(call("library_triage", {{"keys", {key(rel)}}, {"patch", patch}}).ok);
  };
  mark("a.jpg", json::object());
  mark("b.jpg", {{"state", "selected"}, {"priority", 1}});
  mark("c.jpg", {{"state", "rejected"}});
  mark("r1.jpg", {{"state", "rejected"}});
  mark("r2.jpg", {{"state", "rejected"}});
  const auto photo = [](const char* rel, std::uint32_t pos) { return workspace::ProductPhoto{rel, "", pos}; };
  std::vector<workspace::Product> products(4);
  for (auto& p : products) {
    p.name = "Cup";
    p.folder = photos.string();
  }
  products[0].photos = {photo("a.jpg", 0), photo("b.jpg", 1), photo("c.jpg", 2), photo("d.jpg", 3)};
  products[1].photos = {photo("r2.jpg", 0), photo("r1.jpg", 1)};
  products[2].photos = {photo("c.jpg", 7)};
  // The same photos under a product name that no item has, to show that marks do not reach other
  // products.
  products[3] = products[0];
  products[3].name = "Other";  // no item carries this product
  order_product_photos(*ws, products);

  const auto order = [](const workspace::Product& p) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& ph : p.photos) out.emplace_back(ph.rel_path, ph.position);
    return out;
  };
  using V = std::vector<std::pair<std::string, std::uint32_t>>;
  // The selected photo comes first, the rejected c.jpg drops out, and the unmarked d.jpg stays
  // last. Positions are numbered anew from 0.
  EXPECT_EQ(order(products[0]), (V{{"b.jpg", 0}, {"a.jpg", 1}, {"d.jpg", 2}}));
  // With all photos rejected none is dropped, so a product never ends up without pictures, and
  // their order stays as stored.
  EXPECT_EQ(order(products[1]), (V{{"r2.jpg", 0}, {"r1.jpg", 1}}));
  // Nothing is renumbered in that case either: the single rejected photo keeps position 7.
  EXPECT_EQ(order(products[2]), (V{{"c.jpg", 7}}));
  EXPECT_EQ(order(products[3]), (V{{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}, {"d.jpg", 3}}));
}

TEST_F(WorkLibrary, TheAssistantListsAndMarksByFilePath) {
  put("shop/a.jpg", plain_jpeg());
  put("shop/b.jpg", plain_jpeg());
  const fs::path second = dir.path() / "More";
  // The second folder holds the same relative path as the first, which makes "shop/a.jpg" stand
  // for two files.
  fs::create_directories(second);
  fs::create_directories(second / "shop");
  std::ofstream(second / "shop" / "a.jpg", std::ios::binary) << plain_jpeg();
  grant(second.string());
  add(json::object());
  add({{"folder", second.string()}});

  auto keys = resolve_library_files(*ws, {"shop/a.jpg"}, std::nullopt);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->size(), 2u);  // one per allowed folder
  // The match is exact: a trailing space, another case, a file named twice and a bare file name
  // without its folder are each refused.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"shop/a.jpg "}, {"shop/A.jpg"}, {"shop/a.jpg", "shop/a.jpg"}, {"a.jpg"}}) {
    auto r = resolve_library_files(*ws, bad, std::nullopt);
    ASSERT_FALSE(r.has_value()) << bad[0];
    EXPECT_EQ(r.error(), ipc::IpcError::LibraryInvalid);
  }

  LibraryMarkArgs mark;
  mark.files = {"shop/b.jpg"};
  mark.state = "selected";
  mark.priority = 2;
  mark.add_tag = "best";
  // State, priority and tag are applied to one file, and the answer counts the file once.
  EXPECT_EQ(assistant_library_mark(*ws, mark).value(), 1u);
  // An unknown campaign refuses the whole call, although the other marks are valid.
  mark.campaign = "no-such-campaign";
  EXPECT_EQ(assistant_library_mark(*ws, mark).error(), ipc::IpcError::LibraryInvalid);

  // Without files, a tag alone answers 0, while a state alone is refused.
  LibraryMarkArgs tag_only;
  tag_only.add_tag = "x";
  EXPECT_EQ(assistant_library_mark(*ws, tag_only).value(), 0u);
  LibraryMarkArgs state_only;
  state_only.state = "selected";
  EXPECT_EQ(assistant_library_mark(*ws, state_only).error(), ipc::IpcError::LibraryInvalid);

  LibraryListArgs list;
  auto listed = assistant_library_list(*ws, list);
  ASSERT_TRUE(listed.has_value());
  // Two files under Summer and one under More.
  EXPECT_EQ(listed->total, 3u);
  // Priority 2 puts the marked file at the head of the list.
  EXPECT_EQ(listed->items.at(0).name, "shop/b.jpg");
  EXPECT_EQ(listed->items.at(0).shoot, "Summer");
  EXPECT_EQ(listed->items.at(0).tags, std::vector<std::string>{"best"});
  EXPECT_EQ(listed->counts.selected, 1u);
  ASSERT_EQ(listed->shoots.size(), 2u);
  list.states = {"bogus"};
  EXPECT_EQ(assistant_library_list(*ws, list).error(), ipc::IpcError::LibraryInvalid);
}

}  // namespace
}  // namespace studio
