// The brand identity: its record and checks, logos from files and granted folders (raster and
// SVG, scaled, refused), the sample identity, stamping, the brand kit's colours, and the site's
// facts, logo and colours through brand_contact_apply.
#include <gtest/gtest.h>

#include "context/brand/brand_identity.hpp"
#include "context/common/cloud_context.hpp"
#include "media/codec.hpp"
#include "tests/support/brand_fixture.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::BrandFixture;

// Gives a four-channel picture with patterned bytes: the cast keeps the low eight bits, so byte 37
// holds 259 - 256 = 3. Callers choose only the size, which is what the scaling checks depend on.
std::string png(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 4);
  for (std::size_t i = 0; i < img.size_bytes(); ++i) img.data()[i] = static_cast<std::uint8_t>(i * 7);
  return media::encode_png(img).value();
}

// The 20 by 10 size matters: the import test expects this 2:1 shape back as 1024 by 512. The site
// test serves the same text as a fetched page.
constexpr const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="#f00"/></svg>)";

class IdentityTest : public BrandFixture {
 protected:
  // Writes the bytes under the given name and sends the resulting path to the command. Name and
  // content are separate arguments, so a test can make them disagree.
  test::Answer import_file(const std::string& name, const std::string& bytes) {
    return call("import_brand_logo_file", {{"path", files.write(name, bytes).string()}});
  }
  // No folder grant is needed for import_brand_logo_file, which takes a plain path;
  // import_brand_logo refuses this same directory until a test grants it.
  testing_support::TempDir files;
};

TEST_F(IdentityTest, TheDefaultAndTheChecksOfSet) {
  EXPECT_EQ(code(call("get_brand_identity")), "auth.brand_unavailable");
  sign_in();
  const auto fresh = call("get_brand_identity");
  ASSERT_TRUE(fresh.ok) << fresh.text;
  // Comparing the raw text, not parsed JSON, also pins the order of the members and the explicit
  // null for a missing logo.
  EXPECT_EQ(fresh.text,
            R"({"colors":[],"placement":{"corner":"bottom_right","width_pct":18,"margin_pct":4},"enabled":false,)"
            R"("is_test":false,"contact":{"phone":"","address":"","website":""},"logo":null})");

  const json placement = {{"corner", "top_left"}, {"width_pct", 12}, {"margin_pct", 4}};
  // A null contact is left out of the arguments altogether, so the command sees no such member. An
  // explicit null has to be sent without this helper, as the last call of the test does.
  const auto set = [&](json colors, json place, json contact, bool enabled = false) {
    json args = {{"colors", colors}, {"enabled", enabled}, {"placement", place}};
    if (!contact.is_null()) args["contact"] = contact;
    return call("set_brand_identity", args);
  };
  // Each row breaks one rule and keeps the rest acceptable: nine colours, a three-digit colour, a
  // width of 4 or 41, a margin of 16, a phone of 61 characters, a tab in the address.
  const struct {
    json colors, place, contact;
  } refused[] = {
      {json::array({"#000000", "#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008"}),
       placement, nullptr},
      {json::array({"#abc"}), placement, nullptr},
      {json::array(), {{"corner", "auto"}, {"width_pct", 4}, {"margin_pct", 0}}, nullptr},
      {json::array(), {{"corner", "auto"}, {"width_pct", 41}, {"margin_pct", 0}}, nullptr},
      {json::array(), {{"corner", "auto"}, {"width_pct", 5}, {"margin_pct", 16}}, nullptr},
      {json::array(), placement, {{"phone", std::string(61, '1')}}},
      {json::array(), placement, {{"address", "a\tb"}}},
  };
  for (const auto& r : refused) EXPECT_EQ(code(set(r.colors, r.place, r.contact)), "identity.invalid") << r.colors << r.place;
  // The same colours and placement are accepted further down with enabled false, so this refusal
  // comes from enabled alone.
  EXPECT_EQ(code(set(json::array(), placement, nullptr, true)), "identity.invalid");  // no logo yet

  // Shows the clean-up before storing: the colour loses its trailing space and becomes lower case,
  // and the address loses its outer spaces but keeps its inner line break, although a tab is
  // refused above. The website left out is stored as an empty string.
  const auto ok = set(json::array({"#A1B2C3 "}), placement, {{"address", "  خیابان\nپلاک ۲ "}, {"phone", "021"}});
  ASSERT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.value["colors"], json::array({"#a1b2c3"}));
  EXPECT_EQ(ok.value["contact"], json({{"phone", "021"}, {"address", "خیابان\nپلاک ۲"}, {"website", ""}}));
  // Leaving the contact out keeps the stored one, while the colours and placement are sent on each
  // call.
  const auto kept = set(json::array(), placement, nullptr);
  EXPECT_EQ(kept.value["contact"]["phone"], "021");
  // An explicit null must act like a missing contact and not wipe the stored phone.
  EXPECT_EQ(call("set_brand_identity", {{"colors", json::array()}, {"enabled", false}, {"placement", placement},
                                        {"contact", nullptr}})
                .value["contact"]["phone"],
            "021");
}

TEST_F(IdentityTest, LogoImportsScaleRenderAndRefuse) {
  sign_in();
  // The longer side is brought down to 1024 and the shape kept: 2000 becomes 1024, a factor of
  // 0.512, and 500 becomes 256.
  const auto wide = import_file("wide.png", png(2000, 500));
  ASSERT_TRUE(wide.ok) << wide.text;
  // A first import switches the identity on and moves the corner to auto; a fresh identity is
  // disabled with bottom_right.
  EXPECT_EQ(wide.value["enabled"], true);
  EXPECT_EQ(wide.value["placement"]["corner"], "auto");
  // Read once and used for the later imports too: each new logo has to replace the file at this
  // same path.
  const std::string logo_path = wide.value["logo"];
  auto stored = media::decode_picture_file(logo_path).value();
  EXPECT_EQ(stored.image.width(), 1024u);
  EXPECT_EQ(stored.image.height(), 256u);

  ASSERT_TRUE(import_file("tall.webp", png(50, 400)).ok);  // the content decides the format
  stored = media::decode_picture_file(logo_path).value();
  // A raster picture under the limit is not enlarged; 400 stays 400.
  EXPECT_EQ(stored.image.height(), 400u);

  ASSERT_TRUE(import_file("drawing.png", kSvg).ok);  // an SVG drawing behind a png name
  stored = media::decode_picture_file(logo_path).value();
  // Unlike a small raster, a drawing is rendered up to the full size: 20 by 10 becomes 1024 by
  // 512.
  EXPECT_EQ(stored.image.width(), 1024u);
  EXPECT_EQ(stored.image.height(), 512u);

  // Text that starts like an SVG but cannot be read as one gets a media error code, unlike the
  // refusals below, which share identity.logo_invalid.
  EXPECT_EQ(code(import_file("bad.svg", "<svg broken")), "media.unsupported_format");
  EXPECT_EQ(code(import_file("anim.gif", "GIF89a")), "identity.logo_invalid");
  EXPECT_EQ(code(import_file("huge.png", std::string(9000000, 'x'))), "identity.logo_invalid");
  EXPECT_EQ(code(import_file("junk.png", "not a picture")), "identity.logo_invalid");
  std::filesystem::create_directories(files / "folder.png");
  EXPECT_EQ(code(call("import_brand_logo_file", {{"path", (files / "folder.png").string()}})), "identity.logo_invalid");
  // The link points at a picture that was imported above, so the refusal is about the link and not
  // the content.
  std::filesystem::create_symlink(files / "wide.png", files / "link.png");
  EXPECT_EQ(code(call("import_brand_logo_file", {{"path", (files / "link.png").string()}})), "identity.logo_invalid");
  EXPECT_EQ(code(call("import_brand_logo_file", {{"path", "relative.png"}})), "identity.logo_invalid");
}

TEST_F(IdentityTest, GrantedFolderImports) {
  sign_in();
  files.write("logos/a.png", png(10, 10));
  const std::string folder = files.path().string();
  // The picture already exists here, so the missing grant is the only reason for the refusal.
  EXPECT_EQ(code(call("import_brand_logo", {{"folder", folder}, {"relPath", "logos/a.png"}})), "media.folder_not_granted");
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, folder, "files").has_value());
  // The grant is matched on the exact folder text: the same directory with a trailing slash counts
  // as not granted.
  EXPECT_EQ(code(call("import_brand_logo", {{"folder", folder + "/"}, {"relPath", "logos/a.png"}})),
            "media.folder_not_granted");
  EXPECT_EQ(code(call("import_brand_logo", {{"folder", folder}, {"relPath", "../x.png"}})), "identity.logo_invalid");
  EXPECT_EQ(code(call("import_brand_logo", {{"folder", folder}, {"relPath", "logos/none.png"}})), "identity.logo_invalid");
  EXPECT_TRUE(call("import_brand_logo", {{"folder", folder}, {"relPath", "logos/a.png"}}).ok);
  std::filesystem::remove_all(files.path() / "logos");
  // This directory is never created. The grant is found but the folder behind it is not there,
  // which gives media.invalid_grant instead of media.folder_not_granted.
  const std::string gone = (files.path() / "gone").string();
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, gone, "gone").has_value());
  EXPECT_EQ(code(call("import_brand_logo", {{"folder", gone}, {"relPath", "a.png"}})), "media.invalid_grant");
}

TEST_F(IdentityTest, TheSampleNeverReplacesARealIdentity) {
  sign_in();
  const auto sample = call("create_test_identity");
  ASSERT_TRUE(sample.ok) << sample.text;
  EXPECT_EQ(sample.value["colors"], json::array({"#6b3fa0", "#f2c14e", "#2d2d34"}));
  EXPECT_EQ(sample.value["is_test"], true);
  EXPECT_FALSE(sample.value["logo"].is_null());
  // Writes the contact through the store, leaving is_test true, so the next create_test_identity
  // is still allowed and must carry the phone over.
  BrandIdentity with_contact = read_brand_identity(*ws, scope()).value();
  with_contact.contact.phone = "021";
  ASSERT_TRUE(write_brand_identity(*ws, scope(), with_contact).has_value());
  EXPECT_EQ(call("create_test_identity").value["contact"]["phone"], "021");

  // Importing a logo turns the sample into a real identity but keeps its colours. From here on
  // create_test_identity is refused until the identity is cleared.
  const auto real = import_file("logo.png", png(20, 20));
  EXPECT_EQ(real.value["is_test"], false);
  EXPECT_EQ(real.value["colors"], json::array({"#6b3fa0", "#f2c14e", "#2d2d34"}));
  EXPECT_EQ(code(call("create_test_identity")), "identity.invalid");

  const auto cleared = call("clear_brand_identity");
  ASSERT_TRUE(cleared.ok);
  EXPECT_TRUE(cleared.value["logo"].is_null());
  EXPECT_EQ(cleared.value["enabled"], false);
  // Clearing leaves the setting in place with the text null. Clearing again still succeeds, and
  // the sample may then be created anew.
  EXPECT_EQ(setting(identity_setting_key(scope())), "null");
  EXPECT_TRUE(call("clear_brand_identity").ok);
  EXPECT_TRUE(call("create_test_identity").ok);
}

TEST_F(IdentityTest, ColoursKitAndStamping) {
  sign_in();
  // With no usable colour in the list the call fails, instead of storing an empty list.
  EXPECT_EQ(ipc::ipc_error_code(set_identity_colors(*ws, scope(), {"red", "#12345"}).error()), "identity.invalid");
  // Unusable entries are skipped as long as one is usable. Of the six, "red" and "#12345" drop
  // out, four remain, and the first three are kept in order, so "#ffffff" is left off.
  ASSERT_TRUE(set_identity_colors(*ws, scope(), {" #A1B2C3 ", "red", "#12345", "#abcdef", "#000000", "#ffffff"}));
  const BrandIdentity identity = read_brand_identity(*ws, scope()).value();
  EXPECT_EQ(identity.colors, (std::vector<std::string>{"#a1b2c3", "#abcdef", "#000000"}));
  EXPECT_FALSE(identity.enabled);
  EXPECT_EQ(identity.placement.corner, media::Corner::BottomRight);

  const CloudContext ctx = current_cloud_context(*ws).value();
  EXPECT_EQ(brand_kit_key(ctx), "brand_kit:" + scope());
  // With no kit stored, the colours come from the identity, hence three.
  EXPECT_EQ(brand_kit_colors(*ws, ctx).size(), 3u);
  ASSERT_TRUE(workspace::set_setting(*ws, brand_kit_key(ctx), BrandKit{3, {"#111111"}}).has_value());
  EXPECT_EQ(brand_kit_colors(*ws, ctx), (std::vector<std::string>{"#111111"}));
  // A kit without colours counts like no kit: the identity's three colours come back.
  ASSERT_TRUE(workspace::set_setting(*ws, brand_kit_key(ctx), BrandKit{3, {}}).has_value());
  EXPECT_EQ(brand_kit_colors(*ws, ctx).size(), 3u);

  // Stamping: unchanged while disabled; a new JPEG beside the input once a logo is set.
  media::Image photo(400, 300, 3);
  const auto photo_path = files.write("out/photo.jpg", media::encode_jpeg(photo, 90).value());
  media::Rendered input;
  input.path = photo_path;
  EXPECT_EQ(stamp_brand_logo(*ws, scope(), input, false).value(), input);
  EXPECT_FALSE(identity_logo_rect(*ws, scope(), 400, 300).has_value());
  ASSERT_TRUE(import_file("logo.png", png(100, 50)).ok);
  const auto rect = identity_logo_rect(*ws, scope(), 1000, 1000);
  ASSERT_TRUE(rect.has_value());
  // The default width_pct of 18 applied to a picture 1000 wide gives 180.
  EXPECT_EQ(rect->width, 180u);
  // After this call, with true passed, the input file is gone and the result lies in the same
  // folder under its own path, so later code must use stamped->path.
  const auto stamped = stamp_brand_logo(*ws, scope(), input, true);
  ASSERT_TRUE(stamped.has_value()) << ipc::ipc_error_code(stamped.error());
  EXPECT_FALSE(std::filesystem::exists(photo_path));
  EXPECT_TRUE(std::filesystem::exists(stamped->path));
  EXPECT_EQ(stamped->path.parent_path(), photo_path.parent_path());
}

// ---- the site's facts

class FakeSiteReads : public SiteReads {
 public:
  // Recognises one token in one brand scope. A test must set scope before its first call, or the
  // command answers web.no_facts.
  bool has_reading(std::string_view token, std::string_view scope_key) override {
    return token == "tok" && scope_key == scope;
  }
  // Ignores the token, scope and selection and hands back whatever the test put in facts, so the
  // "d" selected in the calls has no influence.
  core::Result<AppliedSiteFacts, CommandError> apply_site_facts(const workspace::Workspace&, std::string_view,
                                                                 std::string_view, const std::vector<std::string>&) override {
    return facts;
  }
  core::Result<FetchedPage, CommandError> fetch_page(const std::string&) override {
    if (!page) return core::unexpected(CommandError(ipc::IpcError::WebNotFound));
    return *page;
  }
  std::string scope;
  AppliedSiteFacts facts;
  // Empty means the logo's page cannot be fetched, and fetch_page then answers WebNotFound.
  std::optional<FetchedPage> page;
};

TEST_F(IdentityTest, SiteFactsLogoAndColours) {
  sign_in();
  auto reads = std::make_shared<FakeSiteReads>();
  reads->scope = scope();
  reads->facts = {{"description", "phones"}, "https://site.example/logo.svg", {"#AABBCC", "#ddeeff"}};
  reads->page = FetchedPage{kSvg, "image/svg+xml; charset=utf-8"};
  // Called before the reader is registered: its absence gives the same web.no_facts as an unknown
  // token does below.
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", "tok"}, {"selection", {"d"}}})), "web.no_facts");
  // The cast registers the reader under its interface type. The test keeps its own pointer to the
  // same object, so later changes to page and facts reach the following calls.
  app.state().manage(std::static_pointer_cast<SiteReads>(reads));
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", "other"}, {"selection", {"d"}}})), "web.no_facts");

  const auto applied = call("brand_contact_apply", {{"token", "tok"}, {"selection", {"d"}}});
  ASSERT_TRUE(applied.ok) << applied.text;
  // The answer lists the applied facts first, then the logo, then the colours.
  EXPECT_EQ(applied.value, json::array({"description", "phones", "logo", "colors"}));
  EXPECT_EQ(read_brand_identity(*ws, scope())->colors, (std::vector<std::string>{"#aabbcc", "#ddeeff"}));
  EXPECT_EQ(brand_book_or_default(*ws, scope()).visual.palette.size(), 2u);
  // Exactly one event: the two refused calls before it sent none.
  EXPECT_EQ(event_count("brand-book-changed"), 1u);

  reads->page.reset();
  reads->facts.colors = {"red"};
  // The facts are written before the colours are checked, so this call fails on "red" and still
  // sends a second change event.
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", "tok"}, {"selection", {"d"}}})), "identity.invalid");
  EXPECT_EQ(event_count("brand-book-changed"), 2u);  // the facts were in the book already
  reads->facts.colors.clear();
  // A logo that cannot be fetched does not fail the call; it is reported as logo_failed. With no
  // colours found, there is no colors entry either.
  EXPECT_EQ(call("brand_contact_apply", {{"token", "tok"}, {"selection", {"d"}}}).value,
            json::array({"description", "phones", "logo_failed"}));

  grant(false);
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", "tok"}, {"selection", {"d"}}})), "brand_book.forbidden");
}

// The stored identity as text: the required members and their order, the contact's defaults and
// both array forms.
TEST(IdentityRecord, ReadsTheStoredText) {
  // This valid placement is shared by most of the texts below, so each of those can vary or break
  // something else.
  const std::string placement = R"({"corner":"top_left","width_pct":20,"margin_pct":3})";
  const std::string base = R"("colors":[],"placement":)" + placement;
  auto plain = pjson::from_text<BrandIdentity>("{" + base + R"(,"enabled":true,"is_test":false})");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_TRUE(plain->enabled);
  EXPECT_EQ(plain->contact, BrandContact{});
  // A contact with only a phone gets empty strings for its address and website.
  auto phone = pjson::from_text<BrandIdentity>(
      "{" + base + R"(,"enabled":false,"is_test":true,"contact":{"phone":"021"},"logo_file":"x.png"})");
  ASSERT_TRUE(phone) << phone.error().message();
  EXPECT_EQ(phone->contact, (BrandContact{"021", "", ""}));
  // The array form goes by position: colors, placement, enabled, is_test, contact. The contact may
  // be a shorter array itself, so ["021"] fills only the phone.
  auto listed = pjson::from_text<BrandIdentity>(R"([[],)" + placement + R"(,true,false,["021"]])");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->contact, (BrandContact{"021", "", ""}));
  // Four elements are enough, because the contact may be left off the end; three are refused
  // below.
  auto four = pjson::from_text<BrandIdentity>(R"([[],)" + placement + R"(,true,false])");
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(four->contact, BrandContact{});

  // Each text is paired with the start of its error. A null contact is refused here, although
  // set_brand_identity accepts null as an argument, and a width of 300 fails because a u8 ends at
  // 255.
  const std::pair<std::string, std::string> refused[] = {
      {"{" + base + R"(,"enabled":true})", "missing field `is_test`"},
      {R"({"enabled":true,"is_test":false})", "missing field `colors`"},
      {"{" + base + R"(,"enabled":true,"is_test":false,"contact":null})",
       "invalid type: null, expected struct BrandContact"},
      {R"([[],)" + placement + R"(,true])", "invalid length 3, expected struct BrandIdentity with 5 elements"},
      {"{" + base + R"(,"enabled":true,"is_test":false,"contact":["a","b","c","d"]})", "trailing characters"},
      {R"({"colors":[],"placement":{"corner":"top_left","width_pct":300,"margin_pct":3},"enabled":true,"is_test":false})",
       "invalid value: integer `300`, expected u8"},
  };
  for (const auto& [text, message] : refused) {
    auto read = pjson::from_text<BrandIdentity>(text);
    ASSERT_FALSE(read) << text;
    // Only the beginning is compared, so a message may carry further detail after the expected
    // words.
    EXPECT_TRUE(read.error().message().starts_with(message)) << text << " -> " << read.error().message();
  }
}

}  // namespace
}  // namespace studio
