/*
 * Runs the unpacking functions and the component install on small archives built in memory and
 * written to a temporary folder. The cases pin down which entries are taken, where they land,
 * which error comes back and what is left on disk after a failure. The three unpackers differ on
 * purpose: selected files are flattened, a full zip loses its shared top folder, and a 7z keeps
 * its paths and needs a destination that does not exist. The last test joins download, unpacking,
 * marker, pruning and removal against a local file server.
 */
#include "localai/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <optional>

#include "core/text.hpp"
#include "testing/archives.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using localai::StoreError;
using testing_support::TempDir;

using Entry = testing_support::ArchiveEntry;
using Format = testing_support::ArchiveFormat;
using testing_support::make_archive;

// Passed where a case is not about size, so the unpack limit cannot be what ends it.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// A file that cannot be opened reads as an empty string, so comparing with expected non-empty
// content also proves that the file exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Archives, PatternsMatchAnywhere) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The pattern has to cover the whole name, which is why *.so refuses libggml.so.1 while lib*.so*
  // accepts a version at the end. Letter case is ignored, a star may stand for nothing, and an
  // empty pattern matches an empty name alone.
  const Case cases[] = {
      {"llama-server", "LLAMA-SERVER", true}, {"*.so", "libggml.so", true},      {"*.so", "libggml.so.1", false},
      {"lib*.so*", "libonnxruntime.so.1.30.0", true}, {"lib*.so*", "onnxruntime.so", false}, {"", "", true},
      {"", "a", false},                       {"LICENSE", "license", true},       {"a*b*c", "aXbYc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(localai::pattern_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Archives, ExtractSelectedFlattensAndKeepsTheFirst) {
  TempDir dir("pelmora-archive");
  for (Format format : {Format::Zip, Format::TarGz}) {
    // Both formats go through the same entries: two libraries with one name in different folders,
    // a symbolic link, a path that climbs out, an absolute path, and a file no pattern wants.
    const auto archive = dir.write("a.bin", make_archive(format, {{"bin/LLAMA-SERVER", "server", AE_IFREG, 0755},
                                                                  {"bin/libggml.so", "first"},
                                                                  {"bin/sub/libggml.so", "second"},
                                                                  {"bin/link.so", "libggml.so", AE_IFLNK},
                                                                  {"../evil.so", "evil"},
                                                                  {"/abs/evil2.so", "evil"},
                                                                  {"readme.txt", "text"}}));
    const fs::path out = dir / ("out" + std::to_string(static_cast<int>(format)));
    auto names = localai::extract_selected(archive, out, {"llama-server", "*.so"}, kNoLimit);
    ASSERT_TRUE(names.has_value()) << static_cast<int>(format);
    // The unwanted entries are skipped without failing the call. The server keeps the spelling it
    // has in the archive, although the pattern is in lowercase.
    EXPECT_EQ(*names, (std::vector<std::string>{"LLAMA-SERVER", "libggml.so"}));
    EXPECT_EQ(read(out / "libggml.so"), "first");
    EXPECT_FALSE(fs::exists(out / "evil.so"));
    EXPECT_FALSE(fs::exists(dir / "evil.so"));
    EXPECT_FALSE(fs::exists(out / "link.so"));
    // The execute bit follows the entry's mode: the server was packed with 0755, the library
    // without execute permission.
    EXPECT_TRUE((fs::status(out / "LLAMA-SERVER").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE((fs::status(out / "libggml.so").permissions() & fs::perms::owner_exec) == fs::perms::none);
  }
  // One library per system under the same name: a pattern with a folder picks the wanted one.
  const auto systems = dir.write("s.tgz", make_archive(Format::TarGz, {{"package/bin/linux/arm64/libort.so.1", "arm"},
                                                                      {"package/bin/linux/x64/libort.so.1", "x64"}}));
  // This pattern contains folders and is held against the entry's path, so the arm64 file is
  // passed over although it comes first. The chosen file still lands flat in the destination.
  auto picked = localai::extract_selected(systems, dir / "systems", {"*/linux/x64/libort.so*"}, kNoLimit);
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(*picked, (std::vector<std::string>{"libort.so.1"}));
  EXPECT_EQ(read(dir / "systems" / "libort.so.1"), "x64");
  const auto none = dir.write("n.zip", make_archive(Format::Zip, {{"readme.txt", "x"}}));
  // No match at all is an error rather than an empty success, and the destination folder is not
  // left behind.
  EXPECT_EQ(localai::extract_selected(none, dir / "none", {"*.so"}, kNoLimit).error(), StoreError::Archive);
  EXPECT_FALSE(fs::exists(dir / "none"));
  // An archive that cannot be opened is a Disk error, while one that opens but cannot be
  // understood is an Archive error.
  EXPECT_EQ(localai::extract_selected(dir / "absent.zip", dir / "x", {"*"}, kNoLimit).error(), StoreError::Disk);
  const auto junk = dir.write("junk.zip", "not an archive at all");
  EXPECT_EQ(localai::extract_selected(junk, dir / "x", {"*"}, kNoLimit).error(), StoreError::Archive);
}

TEST(Archives, ExtractAllCutsTheSharedFolder) {
  TempDir dir("pelmora-archive");
  // The folder entry itself is not counted and the climbing path is skipped, so of four entries
  // two are extracted. With pkg/ cut off, pkg/a/b.txt lands at a/b.txt.
  const auto pkg = dir.write("p.zip", make_archive(Format::Zip, {{"pkg/", "", AE_IFDIR, 0755},
                                                                 {"pkg/a/b.txt", "b"},
                                                                 {"pkg/run.sh", "#!", AE_IFREG, 0755},
                                                                 {"pkg/../../evil.txt", "e"}}));
  auto count = localai::extract_zip_all(pkg, dir / "out", kNoLimit);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 2U);
  EXPECT_EQ(read(dir / "out" / "a" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  // A file at the top level has no folder above it to cut, and such a zip is refused.
  const auto single = dir.write("s.zip", make_archive(Format::Zip, {{"a.txt", "a"}}));
  EXPECT_EQ(localai::extract_zip_all(single, dir / "single", kNoLimit).error(), StoreError::Archive);
}

TEST(Archives, SevenZipIntoAFreshFolderOnly) {
  TempDir dir("pelmora-archive");
  const auto good = dir.write("g.7z", make_archive(Format::SevenZip, {{"ComfyUI/main.py", "print()"},
                                                                      {"python/bin/python", "elf", AE_IFREG, 0755}}));
  std::uint64_t last = 0;
  std::atomic<bool> cancel{false};
  // The 7z keeps its own top folder, hence ComfyUI twice in the path below.
  ASSERT_TRUE(localai::extract_7z(good, dir / "ComfyUI", [&](std::uint64_t n) { last = n; }, cancel, kNoLimit).has_value());
  EXPECT_EQ(read(dir / "ComfyUI" / "ComfyUI" / "main.py"), "print()");
  // Progress counts unpacked bytes over all files: 7 for "print()" and 3 for "elf".
  EXPECT_EQ(last, 10U);
  // The unpacking goes through a hidden folder beside the destination, which must be gone after
  // success and failure alike.
  EXPECT_FALSE(fs::exists(dir / ".ComfyUI.extracting"));
  // An existing destination is never merged into.
  EXPECT_EQ(localai::extract_7z(good, dir / "ComfyUI", nullptr, cancel, kNoLimit).error(), StoreError::Disk);
  EXPECT_FALSE(fs::exists(dir / ".ComfyUI.extracting"));
  // Here one climbing path fails the whole archive, where the zip functions skip it. The good
  // entry before it must not survive either, and dir/x is where ../x would land from the hidden
  // folder.
  const auto evil = dir.write("e.7z", make_archive(Format::SevenZip, {{"ok.txt", "x"}, {"../x", "x"}}));
  EXPECT_EQ(localai::extract_7z(evil, dir / "E", nullptr, cancel, kNoLimit).error(), StoreError::Archive);
  EXPECT_FALSE(fs::exists(dir / ".E.extracting"));
  EXPECT_FALSE(fs::exists(dir / "x"));
  // A symbolic link also fails the whole 7z, while extract_selected passes over one.
  const auto link = dir.write("l.7z", make_archive(Format::SevenZip, {{"l", "/etc/passwd", AE_IFLNK}}));
  EXPECT_EQ(localai::extract_7z(link, dir / "L", nullptr, cancel, kNoLimit).error(), StoreError::Archive);
  // The flag is set before the call, so neither the destination nor the hidden folder may exist
  // afterwards.
  cancel = true;
  EXPECT_EQ(localai::extract_7z(good, dir / "C", nullptr, cancel, kNoLimit).error(), StoreError::Canceled);
  EXPECT_FALSE(fs::exists(dir / ".C.extracting"));
  EXPECT_FALSE(fs::exists(dir / "C"));
}

// A small archive of repeated bytes that unpacks to far more than its pinned size allows stops
// writing at the limit and leaves nothing of itself behind.
TEST(Archives, UnpackingStopsAtTheLimitOfThePinnedSize) {
  TempDir dir("pelmora-archive");
  // Eight MiB of zero bytes, which compress to a tiny archive.
  const std::string filler(8u << 20, '\0');
  std::atomic<bool> cancel{false};
  struct Unpack {
    const char* name;
    Format format;
    // The three functions return different result types; each wrapper turns its own into an
    // optional error, with nullopt for success, so one loop can check them all.
    std::function<std::optional<StoreError>(const fs::path& archive, const fs::path& dest, std::uint64_t limit)> run;
    // For pkg/sub/big.bin, flattening leaves no folder, cutting the shared folder leaves sub/, and
    // the 7z keeps pkg/sub/.
    std::string inner;  // where the files land under the destination
  } const unpacks[] = {
      {"selected", Format::Zip,
       [](const fs::path& a, const fs::path& d, std::uint64_t l) {
         auto r = localai::extract_selected(a, d, {"*.bin"}, l);
         return r ? std::nullopt : std::optional(r.error());
       },
       ""},
      {"zip", Format::Zip,
       [](const fs::path& a, const fs::path& d, std::uint64_t l) {
         auto r = localai::extract_zip_all(a, d, l);
         return r ? std::nullopt : std::optional(r.error());
       },
       "sub/"},
      {"7z", Format::SevenZip,
       [&cancel](const fs::path& a, const fs::path& d, std::uint64_t l) {
         auto r = localai::extract_7z(a, d, nullptr, cancel, l);
         return r ? std::nullopt : std::optional(r.error());
       },
       "pkg/sub/"},
  };
  for (const Unpack& u : unpacks) {
    SCOPED_TRACE(u.name);
    const std::string bytes = make_archive(u.format, {{"pkg/small.bin", "small"}, {"pkg/sub/big.bin", filler}});
    // The case proves something only if the limit derived from the archive's size lies below the
    // unpacked size, so this is made sure of first.
    ASSERT_LT(bytes.size() * localai::kMaxUnpackRatio, filler.size()) << "the filler compresses well";
    const fs::path archive = dir.write(std::string(u.name) + ".archive", bytes);
    const fs::path fresh = dir / (std::string(u.name) + "-fresh");
    EXPECT_EQ(u.run(archive, fresh, localai::unpack_limit(bytes.size())), StoreError::Archive);
    EXPECT_FALSE(fs::exists(fresh)) << "a destination the unpack made goes";
    EXPECT_FALSE(fs::exists(dir / ("." + std::string(u.name) + "-fresh.extracting")));
    // Exactly the entries' size is enough.
    EXPECT_EQ(u.run(archive, dir / (std::string(u.name) + "-whole"), filler.size() + 5), std::nullopt);
    EXPECT_EQ(fs::file_size(dir / (std::string(u.name) + "-whole") / (u.inner + "big.bin")),
              filler.size());
  }
  // Into a folder that was there (the zip readers write in place): the files written go, the
  // folder and what it held stay.
  const fs::path kept = dir / "kept";
  dir.write("kept/own.txt", "mine");
  // a.txt fits under the limit of 1 MiB used below and comes before the big file, so it is the
  // entry a clean-up could forget.
  const fs::path zip = dir.write("k.zip", make_archive(Format::Zip, {{"pkg/a.txt", "a"}, {"pkg/big.bin", filler}}));
  EXPECT_EQ(localai::extract_zip_all(zip, kept, 1u << 20).error(), StoreError::Archive);
  EXPECT_EQ(read(kept / "own.txt"), "mine");
  EXPECT_FALSE(fs::exists(kept / "a.txt"));
  EXPECT_FALSE(fs::exists(kept / "big.bin"));
  EXPECT_EQ(localai::extract_selected(zip, kept, {"*"}, 1u << 20).error(), StoreError::Archive);
  // One entry left in the folder means that own.txt is alone, whatever names the failed unpack may
  // have used.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);

  EXPECT_EQ(localai::unpack_limit(1000), 1000 * localai::kMaxUnpackRatio);
  // A product too large for 64 bits must end at the maximum; wrapping round would give a small
  // limit and refuse a good archive.
  EXPECT_EQ(localai::unpack_limit(kNoLimit / 2), kNoLimit);
}

TEST(Archives, InstallPruneAndRemove) {
  TempDir dir("pelmora-install");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  // Together with HOME pointing into the temporary folder, this keeps model caches of the machine
  // out of the search for reusable files, which could otherwise replace a download and change the
  // request count.
  for (const char* v : {"HF_HUB_CACHE", "HF_HOME", "OLLAMA_MODELS", "XDG_DATA_HOME"}) ::unsetenv(v);
  testing_support::FakeFileServer server;
  const std::string zip = make_archive(Format::Zip, {{"onnxruntime/lib/libonnxruntime.so.1", "lib", AE_IFREG, 0755},
                                                     {"onnxruntime/LICENSE", "licence"},
                                                     {"onnxruntime/include/x.h", "h"}});
  const std::string model = "model-bytes";
  server.put("ort.zip", {zip});
  server.put("model.onnx", {model});
  const localai::LocalStore store{dir / "localai"};
  // One record is an archive with patterns for what to take from it, the other a plain file with
  // none, so both ways of installing are covered.
  const localai::LocalComponent cutout{
      "cutout",
      {{"onnxruntime-1.30.0", server.url("ort.zip"), core::sha256_hex(zip), "MIT", "ort.zip", {"lib*.so*", "LICENSE"}, zip.size()},
       {"ormbg", server.url("model.onnx"), core::sha256_hex(model), "Apache-2.0", "ormbg.onnx", {}, model.size()}}};
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  const auto note = [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); };
  EXPECT_EQ(localai::missing_bytes(store, cutout), zip.size() + model.size());
  ASSERT_TRUE(localai::install_component_files(store, cutout, note, cancel).has_value());
  EXPECT_TRUE(localai::component_ready(store, cutout));
  const auto& ort = cutout.files[0];
  // The marker has the digest first and then the installed names, with no final line break.
  // LICENSE stands before the library although the zip holds them the other way round, and the
  // header is absent as no pattern matches it.
  EXPECT_EQ(read(localai::marker_path(store, ort)), core::sha256_hex(zip) + "\nLICENSE\nlibonnxruntime.so.1");
  EXPECT_FALSE(fs::exists(localai::part_path(store, ort)));
  EXPECT_EQ(read(localai::component_path(store, cutout.files[1], "ormbg.onnx")), model);
  const auto requests = server.requests().size();
  // The second install must leave the request count alone and still report progress, one full step
  // for each ready record.
  progress.clear();
  ASSERT_TRUE(localai::install_component_files(store, cutout, note, cancel).has_value());
  EXPECT_EQ(server.requests().size(), requests);  // ready records are not fetched again
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{zip.size(), zip.size()}, {model.size(), model.size()}}));

  fs::create_directories(store.root / "onnxruntime-1.20.0");
  std::ofstream(store.root / "notes.txt") << "kept";
  // The list names what stays. The older runtime folder is not on it and goes; notes.txt is on it
  // and stays.
  localai::prune_store(store, {"onnxruntime-1.30.0", "ormbg", "notes.txt"});
  EXPECT_FALSE(fs::exists(store.root / "onnxruntime-1.20.0"));
  EXPECT_TRUE(fs::exists(store.root / "notes.txt"));
  EXPECT_TRUE(localai::component_ready(store, cutout));
  localai::remove_component(store, cutout);
  EXPECT_FALSE(fs::exists(store.root / "ormbg"));
  EXPECT_FALSE(localai::component_ready(store, cutout));
}

}  // namespace
