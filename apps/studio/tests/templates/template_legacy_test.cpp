// The legacy template commands and the granted-folder commands.

#include <gtest/gtest.h>

#include "tests/support/template_fixture.hpp"
#include "workspace/statement.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LegacyTemplates : public test::ProjectFixture {
 protected:
  // A row of the `templates` table whose files are the design's, written under the cache folder.
  void add_row(const std::string& id, const std::string& status, const std::string& origin, bool longer_source = false,
               std::optional<std::string> manifest_id = std::nullopt) {
    // The hash and the byte count are taken from these bytes, before any extra byte is added to
    // the file. With longer_source the file is one byte longer than its manifest says, while the
    // manifest agrees with itself.
    const std::string source = testing_support::fake_psd(1080, 1350, projfix::design_tree().dump());
    const std::string reference = pkgfix::png(108, 135);
    json m = projfix::design_manifest();
    m["template_id"] = manifest_id.value_or(id);
    m["source"]["sha256"] = core::sha256_hex(source);
    m["source"]["bytes"] = source.size();
    m["reference_render"]["sha256"] = core::sha256_hex(reference);
    // The reference picture names the source it was rendered from, so this hash has to follow the
    // one just computed and not the value in the shared manifest.
    m["reference_render"]["source_sha256"] = m["source"]["sha256"];
    const fs::path folder = ws->templates_dir() / ("legacy-" + id + status);
    fs::create_directories(folder);
    std::ofstream(folder / "source.psd", std::ios::binary) << source << (longer_source ? "x" : "");
    std::ofstream(folder / "reference.png", std::ios::binary) << reference;
    // Both psd_path and thumbnail_url receive local file paths here. The row counter serves as
    // cached_at, which gives each row of a test its own increasing value.
    const std::string sql = "INSERT INTO templates (id, name, psd_path, thumbnail_url, manifest, cached_at, status, "
                            "server_origin) VALUES ('" + id + "', 'N', '" + (folder / "source.psd").string() + "', '" +
                            (folder / "reference.png").string() + "', '" + m.dump() + "', " +
                            std::to_string(rows++) + ", '" + status + "', '" + origin + "')";
    // A failed ASSERT leaves only this helper, and the calling test goes on without the row.
    ASSERT_TRUE(ws->with_conn([&](workspace::Conn& c) { return c.exec_batch(sql); }).has_value());
  }
  int rows = 1;
};

TEST_F(LegacyTemplates, RetiredCommandsReadTheirArgumentsThenRefuse) {
  const std::string psd = (dir.path() / "a.psd").string();
  // Arguments that cannot be read are answered with a bare string, while a command's own refusal
  // is an error with a code. The type of the value tells the two apart.
  const auto invalid_arguments = [](const test::Answer& r) { return !r.ok && r.value.is_string(); };
  EXPECT_EQ(code(call("render_template", {{"psdPath", psd}})), "feature.render_unavailable");
  EXPECT_TRUE(invalid_arguments(call("render_template", json::object())));
  EXPECT_EQ(code(call("fill_placeholder", {{"psdPath", psd}, {"request", {{"layer_name", "a"}, {"value", "b"}}}})),
            "feature.fill_unavailable");
  // The request lacks its "value", so even a retired command checks nested arguments before it
  // answers that the feature is unavailable.
  EXPECT_TRUE(invalid_arguments(call("fill_placeholder", {{"psdPath", psd}, {"request", {{"layer_name", "a"}}}})));
  EXPECT_EQ(code(call("download_template", {{"templateId", "t"}, {"apiUrl", "u"}})), "feature.download_unavailable");
}

TEST_F(LegacyTemplates, LayerInfoOfAWorkspaceFile) {
  const fs::path psd = ws->root() / "files" / "design.psd";
  fs::create_directories(psd.parent_path());
  std::ofstream(psd, std::ios::binary) << testing_support::fake_psd(1080, 1350, projfix::design_tree().dump());
  dir.write("outside.psd", "x");
  // The link lies inside the workspace but its target does not. A check of the path's text alone
  // would accept it, so the target has to be what counts.
  fs::create_symlink(dir.path() / "outside.psd", ws->root() / "files" / "link.psd");
  // The workspace root is refused with the same code as a file outside it: the path must name
  // something below the root.
  for (const fs::path& p : {dir.path() / "outside.psd", ws->root(), ws->root() / "files" / "link.psd"})
    EXPECT_EQ(code(call("get_layer_info", {{"psdPath", p.string()}})), "template.outside_workspace") << p;

  const test::Answer r = call("get_layer_info", {{"psdPath", psd.string()}});
  ASSERT_TRUE(r.ok) << r.value;
  // Layers come as one flat list in which a group is followed by its children. The size is
  // asserted first because the entries are read by index.
  ASSERT_GE(r.value.size(), 3u);
  EXPECT_EQ(r.value[0]["name"], "Watermark");
  EXPECT_EQ(r.value[0]["kind"], "group");
  EXPECT_EQ(r.value[1]["kind"], "text");
  EXPECT_EQ(r.value[1]["depth"], 1);
  // The path lists the positions from the top of the tree down: the first child of the first
  // top-level layer is 0, 0, which agrees with a depth of 1.
  EXPECT_EQ(r.value[1]["path"], json({0, 0}));
  EXPECT_EQ(r.value[1]["text"], "c");
  EXPECT_EQ(r.value[1]["bounds"], json({{"x", 900}, {"y", 1300}, {"width", 100}, {"height", 30}}));
  EXPECT_TRUE(r.value[1]["role"].is_null());
  EXPECT_EQ(r.value[1]["locked"], false);
}

TEST_F(LegacyTemplates, ListsOnlyUsableRowsAndGrantsTheirPictures) {
  // This is the row that must be listed. The others each fail on one point: "tpl.b" on its status,
  // "tpl.c" on the manifest's id, "tpl.d" on the server it came from and "tpl.e" on the size of
  // its source.
  add_row("tpl.a", "ready", cloud.origin());
  add_row("tpl.b", "draft", cloud.origin());
  add_row("tpl.c", "approved", cloud.origin(), false, "tpl.other");  // the manifest names another id
  add_row("tpl.d", "approved", "https://elsewhere.example");
  add_row("tpl.e", "approved", cloud.origin(), true);  // one byte more than the manifest says
  const test::Answer r = call("list_templates");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["status"], "ready");
  // Listing is what lets the page show the thumbnail. The design file of the same row stays out of
  // the preview scope.
  EXPECT_TRUE(assets.allows(fs::canonical(r.value[0]["thumbnail_url"].get<std::string>())));
  EXPECT_FALSE(assets.allows(fs::canonical(r.value[0]["psd_path"].get<std::string>())));
}

TEST_F(LegacyTemplates, GrantedFoldersAreAddedAndListed) {
  // A relative path and an absolute path to a missing folder get the same code, so a grant needs
  // an absolute path to something that exists.
  EXPECT_EQ(code(call("add_allowed_folder", {{"path", "photos"}, {"name", "P"}})), "media.invalid_grant");
  EXPECT_EQ(code(call("add_allowed_folder", {{"path", (photos / "none").string()}, {"name", "P"}})),
            "media.invalid_grant");
  grant_photos();
  // Granting the same folder again under another name succeeds but adds no second entry, as the
  // list that follows shows.
  EXPECT_TRUE(call("add_allowed_folder", {{"path", photos.string()}, {"name", "Again"}}).ok);
  EXPECT_EQ(workspace::list_allowed_folders(*ws).value(), std::vector<std::string>{photos.string()});
  EXPECT_TRUE(assets.allows(fs::canonical(photos / "shop/cup.png")));

  // Pictures by content: a PNG named ".jpg" is listed; a text named ".jpg" and an empty ".png" are not.
  dir.write("photos/b.jpg", projfix::solid_png(1, 2, 3));
  dir.write("photos/notes.txt", "x");
  dir.write("photos/notes.jpg", "not a picture");
  dir.write("photos/empty.png", "");
  const test::Answer listed = call("list_folder_images", {{"folder", photos.string()}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value["truncated"], false);
  ASSERT_EQ(listed.value["files"].size(), 2u) << listed.value;
  // Files in subfolders are listed too, with paths relative to the granted folder and in the order
  // of those paths.
  EXPECT_EQ(listed.value["files"][0]["rel_path"], "b.jpg");
  EXPECT_EQ(listed.value["files"][1]["rel_path"], "shop/cup.png");
  // The folder must be given exactly as it was granted. A trailing slash names the same place on
  // disk but does not match the grant.
  EXPECT_EQ(code(call("list_folder_images", {{"folder", photos.string() + "/"}})), "media.folder_not_granted");
  // The grant outlives the folder. A granted folder that has since gone answers
  // media.invalid_grant, which differs from the code for one that was never granted.
  fs::remove_all(photos);
  EXPECT_EQ(code(call("list_folder_images", {{"folder", photos.string()}})), "media.invalid_grant");
}

// A folder another program allowed while the window was open (shelvane does so) is missing from the
// preview scope the start filled; listing its pictures for the page lets the page show them.
TEST_F(LegacyTemplates, AFolderAllowedSinceTheStartIsPreviewedOnceListed) {
  dir.write("later/عکس.png", projfix::solid_png(1, 2, 3));
  const fs::path later = dir.path() / "later";
  // The row goes straight into the workspace, past the add_allowed_folder command, so the folder
  // is allowed while the preview scope knows nothing of it.
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, later.string(), "later").has_value());
  EXPECT_FALSE(assets.allows(fs::canonical(later / "عکس.png")));
  const test::Answer listed = call("list_folder_images", {{"folder", later.string()}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_TRUE(assets.allows(fs::canonical(later / "عکس.png")));
  // A folder that is not allowed is listed for no one and shown to no one.
  dir.write("other/b.png", projfix::solid_png(1, 2, 3));
  EXPECT_EQ(code(call("list_folder_images", {{"folder", (dir.path() / "other").string()}})), "media.folder_not_granted");
  EXPECT_FALSE(assets.allows(fs::canonical(dir.path() / "other/b.png")));
}

TEST_F(LegacyTemplates, PicturesArePreparedForACanvasProject) {
  grant_photos();
  // Starts from a request that would be accepted and lets the extra members replace or join its
  // own, so each refused case below differs from a good request in one member.
  const auto request = [&](json extra) {
    json r = {{"folder", photos.string()}, {"rel_path", "shop/cup.png"}, {"width", 200}, {"height", 100}};
    r.update(extra);
    return json{{"request", r}};
  };
  const std::pair<json, std::string> refused[] = {
      {{{"width", 0}}, "media.invalid_canvas"},
      {{{"height", 8193}}, "media.invalid_canvas"},
      {{{"project_id", "not-a-uuid"}}, "project.invalid_id"},
      {{{"folder", photos.string() + "/"}}, "media.folder_not_granted"},
      {{{"rel_path", "../cup.png"}}, "path.traversal"},
  };
  for (const auto& [extra, want] : refused) EXPECT_EQ(code(call("prepare_image_for_canvas", request(extra))), want) << extra;

  // The id is given in braces and upper case. It is accepted and reduced to the bare lower-case
  // form, which is then used both in the answer and as the project's folder name, so one project
  // cannot end up with two folders.
  const test::Answer upper =
      call("prepare_image_for_canvas", request({{"project_id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
                                                {"focus", {0.2, 0.8}}}));
  ASSERT_TRUE(upper.ok) << upper.value;
  EXPECT_EQ(upper.value["project_id"], "6f9619ff-8b86-d011-b42d-00c04fc964ff");
  const fs::path project = ws->projects_dir() / "6f9619ff-8b86-d011-b42d-00c04fc964ff";
  EXPECT_EQ(fs::path(upper.value["input"]["path"].get<std::string>()).parent_path(), project / "inputs");
  // The input lies in the project's own inputs folder, and source_rel keeps its path within the
  // granted folder, so the answer still tells where the picture came from.
  EXPECT_EQ(upper.value["input"]["source_rel"], "shop/cup.png");
  EXPECT_EQ(fs::path(upper.value["output"]["path"].get<std::string>()).parent_path(), project / "outputs");
  EXPECT_EQ(upper.value["output"]["width"], 200);
  EXPECT_EQ(upper.value["output"]["height"], 100);

  // A null focus and a missing one are both accepted. Neither request names a project, so each
  // call makes a new id and the two pictures go to different projects.
  const test::Answer a = call("prepare_image_for_canvas", request({{"focus", nullptr}}));
  const test::Answer b = call("prepare_image_for_canvas", request(json::object()));
  ASSERT_TRUE(a.ok && b.ok) << a.value << b.value;
  EXPECT_NE(a.value["project_id"], b.value["project_id"]);
}

}  // namespace
}  // namespace studio
