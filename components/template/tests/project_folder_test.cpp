/*
 * Exercises the life of a project folder on disk: it is created from a verified package, its
 * manifest is read back, and its source picture is checked and inspected. Each test builds its own
 * `World`, which holds a finished project with its scope, version key and package, then damages
 * one thing at a time and expects a particular error code. The order inside a test matters,
 * because later steps work on the folder as the earlier ones left it. The last test maps errors of
 * the engine, media, cache and manifest to the code strings that the other tests compare.
 */
#include "template/project_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "project_fixture.hpp"

namespace {

using namespace projfix;
namespace fs = std::filesystem;

TEST(ProjectFolder, CreatedFromThePackageAndOpenedAgain) {
  World w;
  EXPECT_EQ(pkgfix::read(w.root() / "template/source.psd"), pkgfix::read(w.dir / "package/source.psd"));
  EXPECT_EQ(pkgfix::read(w.root() / "template/manifest.json"), tmpl::write_manifest_json(w.project.manifest));
  EXPECT_EQ(w.project.root, w.root());
  // On success the check hands back the hash it found, not just a yes.
  EXPECT_EQ(tmpl::verify_project_source(w.project).value(), w.project.manifest.source.sha256);
  const auto doc = tmpl::inspect_project_source(w.project, w.settings);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->layers.size(), 9u);

  // A second creation over the same folder is refused, whatever state the first left.
  const tmpl::VerifiedPackage again{w.version_key, w.project.manifest, w.dir / "package/source.psd", {}};
  // The package itself is sound, so the code can only come from the folder that is already there.
  EXPECT_EQ(tmpl::create_project_folder(again, w.root()).error().code(), "template.project_damaged");
}

TEST(ProjectFolder, OpeningRefusals) {
  World w;
  // Taken from the manifest so that each call below differs from a working one in a single
  // argument.
  const auto id = w.project.manifest.template_id;
  EXPECT_EQ(tmpl::read_project_manifest(w.scope, "tpl.other", w.version_key, w.root()).error().code(),
            "template.project_damaged");
  EXPECT_EQ(tmpl::read_project_manifest(w.scope, id, std::string(64, 'e'), w.root()).error().code(),
            "template.invalid_cache_package");
  // Another brand may not use it.
  EXPECT_EQ(tmpl::read_project_manifest(pkgfix::scope("tenant-2", "brand-2"), id, w.version_key, w.root()).error().code(),
            "template.invalid_cache_package");
  EXPECT_EQ(tmpl::read_project_manifest(w.scope, id, w.version_key, w.dir / "nowhere").error().code(),
            "template.project_damaged");

  // One byte over the manifest bound is refused unread.
  std::string big = pkgfix::read(w.root() / "template/manifest.json");
  // The padding is white space, which leaves the JSON valid, so only the size can be at fault. A
  // manifest of 2,000 bytes would get 260,145 spaces. The fixture's manifest must be shorter than
  // the bound, or the unsigned subtraction wraps round.
  big.append(262145 - big.size(), ' ');
  pkgfix::write(w.root() / "template/manifest.json", big);
  EXPECT_EQ(tmpl::read_project_manifest(w.scope, id, w.version_key, w.root()).error().code(),
            "template.invalid_cache_package");
  // Trailing white space within the bound still reads.
  big.resize(262144);
  // The file's bytes now differ from those first written, yet the same version key still opens it:
  // the key is not compared with a hash of the raw file.
  pkgfix::write(w.root() / "template/manifest.json", big);
  EXPECT_TRUE(tmpl::read_project_manifest(w.scope, id, w.version_key, w.root()));

  // A `template/` that is a link.
  fs::rename(w.root() / "template", w.root() / "real");
  // The link leads to the very manifest that was just read, so the link alone causes the refusal.
  // This step comes last because it leaves the folder rearranged.
  fs::create_directory_symlink(w.root() / "real", w.root() / "template");
  EXPECT_EQ(tmpl::read_project_manifest(w.scope, id, w.version_key, w.root()).error().code(),
            "template.project_damaged");
}

TEST(ProjectFolder, SourceChecks) {
  World w;
  std::string source = pkgfix::read(w.root() / "template/source.psd");
  // Flipping one bit keeps the length, so only a comparison of contents can notice it.
  source.back() ^= 1;
  pkgfix::write(w.root() / "template/source.psd", source);
  EXPECT_EQ(tmpl::verify_project_source(w.project).error().code(), "template.source_mismatch");
  EXPECT_EQ(tmpl::inspect_project_source(w.project, w.settings).error().code(), "template.source_mismatch");
  // The hash is compared before the engine is started, so a changed file never reaches it.
  EXPECT_EQ(w.fake.starts("info"), 0u);
  fs::remove(w.root() / "template/source.psd");
  EXPECT_EQ(tmpl::verify_project_source(w.project).error().code(), "template.project_damaged");

  // A package whose source is not the one its manifest names makes no project.
  testing_support::TempDir other("pelmora-project");
  const auto wrong = other.write("source.psd", testing_support::fake_psd(1080, 1350, "{}"));
  const tmpl::VerifiedPackage package{w.version_key, w.project.manifest, wrong, {}};
  EXPECT_EQ(tmpl::create_project_folder(package, other / "p").error().code(), "template.source_mismatch");

  // A package source swapped for a link (to the right bytes) or a FIFO makes no project, and the
  // FIFO is refused without waiting for a writer.
  const auto right = other.write("right.psd", pkgfix::read(w.dir / "package/source.psd"));
  fs::create_symlink(right, other / "linked.psd");
  // An assertion, because without the FIFO the loop would test a missing file instead. Opening a
  // FIFO to read normally blocks until a writer comes, so a lost check would show as a hang.
  ASSERT_EQ(::mkfifo((other / "fifo.psd").c_str(), 0600), 0);
  for (const char* name : {"linked.psd", "fifo.psd"}) {
    const tmpl::VerifiedPackage swapped{w.version_key, w.project.manifest, other / name, {}};
    // Each case needs a folder of its own, since creation refuses one that exists.
    const fs::path root = other / (std::string("project-") + name);
    // The linked file has the right bytes, so the refusal is for the kind of file and not for a
    // hash.
    EXPECT_EQ(tmpl::create_project_folder(swapped, root).error().code(), "template.project_damaged") << name;
    EXPECT_FALSE(fs::exists(root / "template/source.psd")) << name;
  }
}

TEST(ProjectFolder, ErrorCodes) {
  using E = tmpl::ProjectError;
  // Wrapped errors keep the code of their cause: a path error gives a `path.` code whether it came
  // through the engine or through media.
  const std::pair<E, const char*> rows[] = {
      {E::of(E::Kind::ProjectDamaged), "template.project_damaged"},
      {E::of(E::Kind::FormatMismatch), "template.format_mismatch"},
      {E::from_engine(lumara::EngineError::font_missing("Vazir")), "template.font_missing"},
      {E::from_engine(lumara::EngineError::from_path(core::PathError{core::PathError::Kind::NotFound, {}})),
       "path.not_found"},
      {E::from_media(media::MediaError::from_path(core::PathError{core::PathError::Kind::Traversal, {}})), "path.traversal"},
      {E::from_media(media::MediaError::decode("bad")), "media.decode"},
      {E::from_cache(tmpl::cache_error(tmpl::CacheError::Kind::CacheStorage)), "template.cache_storage"},
      {E::from_manifest(tmpl::ManifestError{tmpl::ManifestError::Kind::LayerMismatch}), "template.layer_mismatch"},
  };
  for (const auto& [e, code] : rows) EXPECT_EQ(tmpl::project_error_code(e), code);
}

}  // namespace
