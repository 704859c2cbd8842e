// Granted folders, the picture import and the folder scans, on temporary trees.

#include "media/grant.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "json/engine.hpp"
#include "media/codec.hpp"
#include "media/files.hpp"
#include "pictures.hpp"
#include "testing/pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
namespace fs = std::filesystem;
using media::SkipReason;

namespace {

// Grants `p` by making it the only entry of the allowed list. The folder must exist before the
// call, because a listed but absent folder is refused.
media::GrantedFolder grant(const fs::path& p) {
  const std::vector<std::string> allowed{p.string()};
  auto g = media::grant_folder(p, allowed);
  EXPECT_TRUE(g.has_value());
  return std::move(*g);
}

// `directory_iterator` gives entries in no fixed order, so the names are sorted before a test
// compares the whole list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A PNG of the given size whose pixel data is never read by the scan (only its header).
std::string png_of(std::uint32_t w, std::uint32_t h) {
  auto r = media::encode_png(media::Image(w, h, 1));
  return r ? *r : std::string();
}

}  // namespace

TEST(Grant, OnlyAllowedExistingAbsoluteFolders) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "photos");
  // Three kinds of entry: an existing folder written with a trailing slash, an absolute path that
  // does not exist, and a relative path. Being on the list is not enough for the last two.
  const std::vector<std::string> allowed{(dir / "photos").string() + "/", (dir / "gone").string(), "relative"};
  EXPECT_TRUE(media::grant_folder(dir / "photos", allowed).has_value());
  // The trailing slash in the list and the `/.` in the request make no difference: both spellings
  // mean the same folder.
  EXPECT_TRUE(media::grant_folder(dir / "photos" / ".", allowed).has_value());
  // In order: listed but absent, existing but only the parent of a listed folder, listed but
  // relative, empty, and a folder below a listed one that was never created. All of them give the
  // same code.
  for (const fs::path& p : {dir / "gone", dir.path(), fs::path("relative"), fs::path(), dir / "photos" / "sub"})
    EXPECT_EQ(media::grant_folder(p, allowed).error().code(), "media.invalid_grant") << p;
}

TEST(Import, StoresByDigestOnce) {
  testing_support::TempDir dir;
  const std::string bytes = jpeg(solid(20, 10, {1, 2, 3, 0}, 3));
  dir.write("granted/Photos/IMG_1.JPG", bytes);
  const auto g = grant(dir / "granted");
  const auto target = dir / "ws" / "project" / "inputs";
  // The target folder does not exist yet, so the import has to create it with its parents. The
  // limit is 200 MiB.
  auto first = media::import_granted_image(g, "Photos/IMG_1.JPG", target, 209715200);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // The digest is taken over the source bytes, so the picture is stored as it is, not encoded
  // again. The stored name is the digest plus the extension in lower case: `IMG_1.JPG` ends in
  // `.jpg`.
  const std::string digest = media::media_sha256_hex(bytes);
  EXPECT_EQ(first->path, target / (digest + ".jpg"));
  EXPECT_EQ(first->sha256, digest);
  EXPECT_EQ(first->size, bytes.size());
  EXPECT_EQ(first->source_rel, "Photos/IMG_1.JPG");
  // A backslash is accepted as a separator and reported as a forward slash, since the whole record
  // must equal the first one. The same bytes lead to the same name, so the folder still holds one
  // file.
  auto again = media::import_granted_image(g, "Photos\\IMG_1.JPG", target, 209715200);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(names_in(target), std::vector<std::string>{digest + ".jpg"});
  // This fixes the order of the keys as well as their names. The path is put in without escaping,
  // which holds while the temporary path has no character that JSON escapes.
  EXPECT_EQ(pjson::to_text(*first), R"({"path":")" + first->path.string() + R"(","sha256":")" + digest +
                                         R"(","size":)" + std::to_string(bytes.size()) + R"(,"source_rel":"Photos/IMG_1.JPG"})");
  dir.write("granted/x.jpeg", bytes);
  // `.jpeg` is not folded into `.jpg`, so the same bytes imported under both extensions have two
  // stored names.
  EXPECT_EQ(media::import_granted_image(g, "x.jpeg", target, 1000000)->path.extension(), ".jpeg");
}

TEST(Import, LimitsAndRefusals) {
  testing_support::TempDir dir;
  // Ten letters are not a PNG, yet the import below accepts them: for this kind of file the name
  // and the size decide, and the pixels are not decoded.
  dir.write("granted/ten.png", std::string(10, 'x'));
  fs::create_directories(dir / "granted" / "x.png");
  fs::create_directories(dir / "elsewhere");
  dir.write("elsewhere/secret.png", "secret");
  // Both links lie inside the granted folder and lead out of it, one as a folder on the way and
  // one as the file itself. Either place must be refused, or a grant would reach files beyond its
  // folder.
  fs::create_directory_symlink(dir / "elsewhere", dir / "granted" / "jump");
  fs::create_symlink(dir / "elsewhere" / "secret.png", dir / "granted" / "link.png");
  ASSERT_EQ(::mkfifo((dir / "granted" / "pipe.png").c_str(), 0600), 0);
  const auto g = grant(dir / "granted");
  const auto target = dir / "inputs";
  // The limit is inclusive here too: ten bytes pass at 10 and fail at 9. This first import also
  // creates `target`, which the listing at the end needs.
  EXPECT_TRUE(media::import_granted_image(g, "ten.png", target, 10).has_value());
  auto over = media::import_granted_image(g, "ten.png", target, 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().code(), "media.too_large");
  EXPECT_EQ(over.error().limit, 9u);
  // The codes show the order of the checks. "ends." has no extension but reports the path rule, so
  // path rules come before the format. "missing.gif" reports the format and "missing.png" reports
  // that it is not found, so the format comes before the look on disk. "a/../b.jpg" is refused
  // although it would stay inside the grant.
  const std::pair<const char*, std::string_view> cases[] = {
      {"a/../b.jpg", "path.traversal"},       {"jump/secret.png", "path.reparse_point"},
      {"link.png", "path.reparse_point"},     {"x.png", "path.not_a_file"},
      {"pipe.png", "path.not_a_file"},        {"missing.png", "path.not_found"},
      {"missing.gif", "media.unsupported_format"}, {"noext", "media.unsupported_format"},
      {"ends.", "path.trailing_dot_or_space"},  {"/etc/passwd.png", "path.not_relative"},
  };
  for (const auto& [rel, code] : cases) {
    auto r = media::import_granted_image(g, rel, target, 1000);
    ASSERT_FALSE(r.has_value()) << rel;
    EXPECT_EQ(r.error().code(), code) << rel;
  }
  // Refused imports, including the one that went over the limit, must leave no temporary file
  // beside the stored picture.
  for (const auto& name : names_in(target)) EXPECT_EQ(name.rfind(".import-", 0), std::string::npos) << name;
}

TEST(Import, RawFilesStoreTheirPreview) {
  testing_support::TempDir dir;
  const std::string preview = jpeg(solid(200, 150, {9, 9, 9, 0}, 3));
  // A small TIFF body with orientation (tag 0x0112) 1, which means upright, and the JPEG preview
  // inside it.
  dir.write("granted/DSC_1.NEF", testing_support::TiffWriter().short_value(0x0112, 1).bytes(preview));
  dir.write("granted/empty.cr2", "no preview");
  const auto g = grant(dir / "granted");
  const auto target = dir / "inputs";
  auto r = media::import_granted_image(g, "DSC_1.NEF", target, 1 << 20);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Digest, size and extension all describe the preview, not the raw file around it: `DSC_1.NEF`
  // is stored as a `.jpg`.
  EXPECT_EQ(r->sha256, media::media_sha256_hex(preview));
  EXPECT_EQ(r->size, preview.size());
  EXPECT_EQ(r->path, target / (r->sha256 + ".jpg"));
  // An equal path alone would not show a second write, so the file time is compared to prove that
  // the stored file was left alone.
  const auto written = fs::last_write_time(r->path);
  auto again = media::import_granted_image(g, "DSC_1.NEF", target, 1 << 20);
  EXPECT_EQ(again->path, r->path);
  EXPECT_EQ(fs::last_write_time(r->path), written);
  // The extension is accepted, but without a preview there is nothing to store, so the result has
  // the same code as an unknown extension.
  EXPECT_EQ(media::import_granted_image(g, "empty.cr2", target, 1 << 20).error().code(), "media.unsupported_format");
  EXPECT_EQ(media::import_granted_image(g, "DSC_1.NEF", target, 100).error().code(), "media.too_large");
  // None of these files exist: the answer comes from the name alone, whatever the case of its
  // letters.
  EXPECT_TRUE(media::is_importable_picture_name("a.Nef"));
  EXPECT_TRUE(media::is_importable_picture_name("a.WEBP"));
  EXPECT_FALSE(media::is_importable_picture_name("a.gif"));
}

TEST(Scan, OrderDepthTwinsAndLinks) {
  testing_support::TempDir dir;
  const auto root = dir / "shoot";
  // `five.jpg` lies five folders below the root and is still found; `six.jpg` lies one deeper and
  // is not. `IMG_7.CR2` is dropped because `IMG_7.JPG` is in the same folder, while
  // `other/IMG_7.CR2` has no such twin and stays.
  for (const char* f : {"Z.jpg", "a.jpg", "IMG_7.CR2", "IMG_7.JPG", "notes.txt", "b/x.png", "b/c/d/e/f/five.jpg",
                        "b/c/d/e/f/g/six.jpg", "other/IMG_7.CR2", "ab.jpg"})
    dir.write(fs::path("shoot") / f, "x");
  // Following `loop` would list the pictures of `b` a second time, and `alias.jpg` would repeat
  // `a.jpg`. Links are left out for folders and files alike.
  fs::create_directory_symlink(root / "b", root / "loop");
  fs::create_symlink(root / "a.jpg", root / "alias.jpg");
  const auto g = grant(root);
  auto r = media::scan_folder_pictures(g, 100);
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> rels;
  for (const auto& f : r->files) rels.push_back(f.rel_path);
  // Names sort by byte value, so "Z.jpg" comes before "a.jpg". The files of a folder come before
  // its subfolders: "b/x.png" precedes "b/c/d/e/f/five.jpg".
  EXPECT_EQ(rels, (std::vector<std::string>{"IMG_7.JPG", "Z.jpg", "a.jpg", "ab.jpg", "b/x.png", "b/c/d/e/f/five.jpg",
                                            "other/IMG_7.CR2"}));
  EXPECT_FALSE(r->truncated);
  EXPECT_EQ(r->files[0].size, 1u);
  // Exactly the limit, and one short of it: later folders are not reached.
  EXPECT_FALSE(media::scan_folder_pictures(g, 7)->truncated);
  // Seven pictures qualify. `truncated` therefore means that at least one was left out, not merely
  // that the limit was reached.
  auto cut = media::scan_folder_pictures(g, 6);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->files.size(), 6u);
  // A plain scan writes no `reason` key.
  EXPECT_EQ(pjson::to_text(*media::scan_folder_pictures(g, 1)), R"({"files":[{"rel_path":"IMG_7.JPG","size":1}],"truncated":true})");
}

TEST(Scan, GroupedReasons) {
  testing_support::TempDir dir;
  const std::string any = "x";
  // Most files hold just "x", so only names and folders can decide. Those made by `png_of` have a
  // real header, so their size can decide as well.
  const std::pair<const char*, std::string> files[] = {
      {"Screenshot 2024-05-01 at 10.00.00.png", any}, {"Screen Shot 1.png", any}, {"snip_3.jpg", any},
      {"capture.png", any}, {"اسکرین ۱.jpg", any}, {"shop.example.com_2024.jpg", any}, {"digikala.com.ir ads.jpg", any},
      {"acme.company.jpg", any}, {"ver1.2_photo.jpg", any}, {"page%2Fhome.jpg", any},
      {"banner.psd", any}, {"banner.jpg", any}, {"banner-web.png", any}, {"banner_final.png", any}, {"bannerx.png", any},
      {"poster.ai", any}, {"Export/posterboard.jpg", any}, {"Export/poster.jpg", any}, {"Export/Poster-2.jpg", any},
      {"Export/a_1.png", any}, {"Export/a_2.png", any}, {"Export/a_3.png", any}, {"Export/b_1.png", any},
      {"Export/b_2.png", any}, {"Export/c_1234.png", any}, {"a_1.png", any}, {"a_2.png", any}, {"a_3.png", any},
      {"my mockup.jpg", any}, {"Logo dark.png", any}, {"IMG_5.png", png_of(1170, 2532)}, {"IMG_6.png", png_of(2532, 1170)},
      {"tall.png", png_of(1000, 2600)}, {"wide.png", png_of(2600, 1000)}, {"tall.jpg", png_of(1000, 2600)},
      {"My Screenshots/photo.jpg", any}, {"My Screenshots/deeper/photo.jpg", any}, {"plain.jpg", any},
  };
  // `u8path` reads the name as UTF-8, which the Persian file name needs whatever the locale.
  for (const auto& [name, content] : files) dir.write(fs::path("shoot") / fs::u8path(name), content);
  auto r = media::scan_folder_pictures_grouped(grant(dir / "shoot"), 1000);
  ASSERT_TRUE(r.has_value());
  std::map<std::string, std::optional<SkipReason>> got;
  for (const auto& f : r->files) got[f.rel_path] = f.reason;
  const std::optional<SkipReason> S = SkipReason::Screen, D = SkipReason::Design, N = std::nullopt;
  // "banner.psd" marks "banner.jpg" and names that go on with "-" or "_", but not "bannerx.png".
  // "poster.ai" in the root reaches into `Export`, ignoring case. Three numbered files in `Export`
  // make a series, two do not, and the same three in the root do not count. ".com" has to end
  // there, so "acme.company.jpg" stays. A 1000 x 2600 picture is a screen as `.png`, but not as
  // `.jpg` or lying on its side.
  const std::pair<const char*, std::optional<SkipReason>> want[] = {
      {"Screenshot 2024-05-01 at 10.00.00.png", S}, {"Screen Shot 1.png", S}, {"snip_3.jpg", S}, {"capture.png", S},
      {"اسکرین ۱.jpg", S}, {"shop.example.com_2024.jpg", S}, {"digikala.com.ir ads.jpg", S}, {"acme.company.jpg", N},
      {"ver1.2_photo.jpg", N}, {"page%2Fhome.jpg", S}, {"banner.jpg", D}, {"banner-web.png", D}, {"banner_final.png", D},
      {"bannerx.png", N}, {"Export/posterboard.jpg", N}, {"Export/poster.jpg", D}, {"Export/Poster-2.jpg", D},
      {"Export/a_1.png", D}, {"Export/a_2.png", D}, {"Export/a_3.png", D}, {"Export/b_1.png", N},
      {"Export/c_1234.png", N}, {"a_1.png", N}, {"a_3.png", N}, {"my mockup.jpg", D}, {"Logo dark.png", D},
      {"IMG_5.png", S}, {"IMG_6.png", S}, {"tall.png", S}, {"wide.png", N}, {"tall.jpg", N},
      {"My Screenshots/photo.jpg", S}, {"My Screenshots/deeper/photo.jpg", S}, {"plain.jpg", N},
  };
  for (const auto& [name, reason] : want) {
    // This must come before `got[name]`, which would insert an empty reason for a file that was
    // never listed and so match the rows that expect none.
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_EQ(got[name], reason) << name;
  }
  // The scanned folder's own name is not judged.
  dir.write("Screenshots/photo.jpg", any);
  EXPECT_EQ(media::scan_folder_pictures_grouped(grant(dir / "Screenshots"), 10)->files.at(0).reason, std::nullopt);
  EXPECT_EQ(pjson::to_text(r->files.at(0)).find(R"("reason":)") != std::string::npos, true);
}

TEST(Scan, VideosAndDocuments) {
  testing_support::TempDir dir;
  for (const char* f : {"a.mp4", "b.MOV", "c/d.mkv", "c/e.webm", "f.m4v", "x.pdf", "c/y.DOCX", "b.csv", "z.xlsx", "a.doc", "q.txt"})
    dir.write(fs::path("t") / f, "v");
  const auto g = grant(dir / "t");
  // The count stops at the limit and gives no sign that there are more: five videos counted with
  // limit 3 give 3.
  EXPECT_EQ(*media::count_folder_videos(g, 3), 3u);
  EXPECT_EQ(*media::count_folder_videos(g, 100), 5u);
  auto docs = media::scan_folder_documents(g, 3);
  ASSERT_TRUE(docs.has_value());
  EXPECT_TRUE(docs->truncated);
  std::vector<std::string> rels;
  for (const auto& f : docs->files) rels.push_back(f.rel_path);
  // The files of the root come first, and limit 3 cuts before "z.xlsx" and "c/y.DOCX". "q.txt" is
  // not a document for this scan, so five remain in all.
  EXPECT_EQ(rels, (std::vector<std::string>{"a.doc", "b.csv", "x.pdf"}));
  EXPECT_EQ(media::scan_folder_documents(g, 10)->files.size(), 5u);
}

TEST(Scan, UnreadableFolderFailsTheScan) {
  testing_support::TempDir dir;
  dir.write("t/a.jpg", "x");
  // The grant is taken while the folder still exists, so the failure comes from the scan itself. A
  // folder that is gone must give an error, not an empty list that looks like a folder without
  // pictures.
  const auto g = grant(dir / "t");
  fs::remove_all(dir / "t");
  EXPECT_EQ(media::scan_folder_pictures(g, 10).error().code(), "media.io");
  // A file that cannot be read is simply not screen sized; this check has no error to report.
  EXPECT_FALSE(media::is_screen_sized(dir / "t" / "a.png"));
}
