/*
 * Exercises the download and file store code of localai against real files in a temporary folder
 * and a fake HTTP server held in the test. The fixture redirects the environment variables that
 * name other tools' caches before a test and restores them afterwards, so a file on the
 * developer's machine cannot satisfy a download. Most download tests go through the fixture's
 * fetch wrapper, then compare the returned error, the bytes left on disk, the recorded progress
 * and the requests the server saw. The later tests call the reuse search directly, with roots they
 * build themselves.
 */
#include "localai/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/text.hpp"
#include "localai/reuse.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using localai::StoreError;
using testing_support::FakeFile;
using testing_support::FakeFileServer;
using testing_support::TempDir;

// Gives n predictable letters. Each step moves 7 places round the alphabet (a, h, o, v, c), and
// the pattern repeats only after 26 bytes, so a piece joined at a wrong offset shows up unless the
// shift is a multiple of 26. A download restarted from byte 0 but appended at 40000 would be such
// a mismatch, since 40000 % 26 is 12.
std::string content(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty body also
// fails when the file is missing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces an earlier file whole. The stream is a temporary
// that closes at the end of the statement, so the bytes are on disk before the next line looks at
// them.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every test runs with the other tools' caches pointed at its own empty folders.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old values are copied into strings before the first setenv, because the pointer getenv
    // returns may stop being valid once the environment changes.
    for (const char* name : {"HF_HUB_CACHE", "HF_HOME", "OLLAMA_MODELS", "XDG_DATA_HOME", "HOME"})
      saved_.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::unsetenv("HF_HUB_CACHE");
    ::unsetenv("HF_HOME");
    ::unsetenv("OLLAMA_MODELS");
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    // A variable that was unset is removed again rather than set to an empty text; the optional
    // keeps those two states apart.
    for (auto& [name, value] : saved_) value ? (void)::setenv(name, value->c_str(), 1) : (void)::unsetenv(name);
  }
  // Clears the progress first, so what a test reads afterwards belongs to the latest call alone.
  localai::StoreResult<void> fetch(const localai::FetchSpec& spec, const fs::path& dest) {
    progress_.clear();
    return localai::fetch_pinned_file(spec, dest, [&](std::uint64_t d, std::uint64_t t) { progress_.emplace_back(d, t); },
                                      cancel_);
  }
  TempDir dir_{"pelmora-localai"};
  // Shared by reference with the running download, so a progress callback can set it in the middle
  // of a transfer. Each test has its own fixture object and starts with false.
  std::atomic<bool> cancel_{false};
  // Pairs of bytes done and bytes in total, in the order they were reported.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
  // The names point at string literals, which outlive the fixture, so plain pointers are enough
  // here.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(Store, ReadyFromMarkers) {
  const localai::LocalStore store{dir_ / "localai"};
  const std::string digest = core::sha256_hex("x");
  const localai::PinnedFile record{"cutout", "u", digest, "MIT", "model.onnx", {}, 1};
  const auto marker = localai::marker_path(store, record);
  EXPECT_EQ(marker, dir_ / "localai" / "cutout" / ".model.onnx.ok");
  EXPECT_EQ(localai::part_path(store, record), dir_ / "localai" / "cutout" / "model.onnx.part");
  // The listed file stays in place for the whole table, so the cases differ only in the marker's
  // text. The file other.bin is never written, which is what makes its case fail.
  write(localai::component_path(store, record, "model.onnx"), "x");
  struct Case {
    const char* name;
    std::string text;
    bool ready;
  };
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"digest and file", digest + "\nmodel.onnx", true},
      {"CRLF lines", digest + "\r\nmodel.onnx\r\n", true},
      {"CRLF without a final newline", digest + "\r\nmodel.onnx", true},
      {"no file listed", digest, false},
      {"upper-case digest", upper + "\nmodel.onnx", false},
      {"a listed file missing", digest + "\nmodel.onnx\nother.bin", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // Each case overwrites the marker of the one before.
    write(marker, c.text);
    EXPECT_EQ(localai::file_ready(store, record), c.ready) << c.name;
  }
  fs::remove(marker);
  EXPECT_FALSE(localai::file_ready(store, record));
  // A component without files has nothing to wait for, so it counts as ready with 0 bytes missing.
  const localai::LocalComponent none{"empty", {}};
  EXPECT_TRUE(localai::component_ready(store, none));
  EXPECT_EQ(localai::missing_bytes(store, none), 0U);
  // A second file of the same component that has no marker of its own. The first file is ready and
  // adds nothing, so the sum below is exactly 500.
  localai::PinnedFile other = record;
  other.file = "runtime.so";
  other.bytes = 500;
  // The marker was removed above and has to come back, or the first file would count as missing
  // too.
  write(marker, digest + "\nmodel.onnx");
  const localai::LocalComponent both{"cutout", {record, other}};
  EXPECT_FALSE(localai::component_ready(store, both));
  EXPECT_EQ(localai::missing_bytes(store, both), 500U);
}

TEST_F(Store, DownloadsAndResumes) {
  FakeFileServer server;
  const std::string body = content(100000);
  const std::string digest = core::sha256_hex(body);
  const fs::path dest = dir_ / "store" / "m" / "model.gguf.part";
  struct Case {
    const char* name;
    FakeFile file;
    std::optional<std::string> partial;  // the .part before the call
    std::optional<StoreError> error;
    std::optional<std::string> range;    // the Range header sent
    std::optional<std::size_t> part_after;  // the .part's size afterwards (none: removed)
  };
  // The FakeFile values are positional, so a new field in the middle would shift the later ones. A
  // resume from 40000 must end at 100000 bytes even when the server sends the whole body again,
  // not at 140000. A short body keeps its 99999 bytes for a later resume, while a body that is too
  // long or has a wrong digest leaves no part. A part of 100002 bytes cannot be a beginning of the
  // file, so no Range is sent.
  const Case cases[] = {
      {"fresh", {body}, std::nullopt, std::nullopt, std::nullopt, body.size()},
      {"resume", {body}, body.substr(0, 40000), std::nullopt, "bytes=40000-", body.size()},
      {"server ignores the range", {body, true}, body.substr(0, 40000), std::nullopt, "bytes=40000-", body.size()},
      {"206 at offset 0", {body, false, true}, std::nullopt, StoreError::Server, std::nullopt, std::nullopt},
      {"one byte short", {body, false, false, 1}, std::nullopt, StoreError::Transfer, std::nullopt, body.size() - 1},
      {"one byte too long", {body, false, false, 0, true}, std::nullopt, StoreError::TooLarge, std::nullopt, std::nullopt},
      {"status 500", {body, false, false, 0, false, 500}, std::nullopt, StoreError::Server, std::nullopt, std::nullopt},
      {"longer part starts over", {body}, body + "xx", std::nullopt, std::nullopt, body.size()},
      {"damaged part", {body}, std::string(100, 'z'), StoreError::Digest, "bytes=100-", std::nullopt},
  };
  for (const Case& c : cases) {
    // A part left by the previous case would otherwise turn a fresh download into a resume.
    fs::remove(dest);
    if (c.partial) write(dest, *c.partial);
    server.put("model.gguf", c.file);
    // The server's list grows over the whole test, so each case counts from where the last one
    // ended.
    const auto before = server.requests().size();
    auto r = fetch({server.url("model.gguf"), digest, body.size(), std::nullopt}, dest);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << localai::store_error_name(r.error());
      EXPECT_TRUE(read(dest) == body) << c.name;
      ASSERT_FALSE(progress_.empty()) << c.name;
      // Progress counts the bytes already in the part, so a resumed download also ends at 100000
      // of 100000.
      EXPECT_EQ(progress_.back(), (std::pair<std::uint64_t, std::uint64_t>(body.size(), body.size()))) << c.name;
    }
    const auto requests = server.requests();
    // Exactly one request per case: a failure is returned to the caller without a second try.
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    EXPECT_EQ(requests.back().range, c.range) << c.name;
    // With an error code, file_size does not throw for a missing file but returns the largest
    // value, which then fails the comparison under the case's name.
    std::error_code ec;
    if (c.part_after) {
      EXPECT_EQ(fs::file_size(dest, ec), *c.part_after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dest)) << c.name;
    }
  }
  // After a short body the next call asks for the last byte only.
  server.put("model.gguf", {body});
  fs::remove(dest);
  write(dest, body.substr(0, body.size() - 1));
  ASSERT_TRUE(fetch({server.url("model.gguf"), digest, body.size(), std::nullopt}, dest).has_value());
  EXPECT_EQ(server.requests().back().range, "bytes=99999-");
}

TEST_F(Store, CompletePartsAndUnpinnedDigests) {
  FakeFileServer server;
  const std::string body = content(5000);
  const fs::path dest = dir_ / "s" / "f.part";
  write(dest, body);
  ASSERT_TRUE(fetch({server.url("f"), core::sha256_hex(body), body.size(), std::nullopt}, dest).has_value());
  // A part that is already complete is only checked by its digest: no request is made and no
  // progress is reported.
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(server.requests().empty());
  // The right size with other bytes: the digest refuses it, and the part is removed so that the
  // next call can start again.
  write(dest, std::string(body.size(), 'q'));
  EXPECT_EQ(fetch({server.url("f"), core::sha256_hex(body), body.size(), std::nullopt}, dest).error(), StoreError::Digest);
  EXPECT_FALSE(fs::exists(dest));
  // A record the catalogue could not pin is never requested.
  EXPECT_EQ(fetch({server.url("f"), std::string(64, '0'), 10, std::nullopt}, dest).error(), StoreError::Digest);
  EXPECT_EQ(fetch({server.url("f"), "", 10, std::nullopt}, dest).error(), StoreError::Digest);
  EXPECT_TRUE(server.requests().empty());
  // The digest is well formed here, so the address is what gets refused.
  EXPECT_EQ(fetch({"not a url", core::sha256_hex(body), body.size(), std::nullopt}, dest).error(), StoreError::Transfer);
}

TEST_F(Store, CancelKeepsWhatWasWritten) {
  FakeFileServer server;
  const std::string body = content(400000);
  FakeFile file{body};
  file.in_pieces = true;
  server.put("big", file);
  const fs::path dest = dir_ / "s" / "big.part";
  // Called directly instead of through the wrapper, because the callback itself has to raise the
  // cancel flag once 8192 bytes have arrived.
  auto r = localai::fetch_pinned_file({server.url("big"), core::sha256_hex(body), body.size(), std::nullopt}, dest,
                                      [&](std::uint64_t done, std::uint64_t) {
                                        if (done >= 8192) cancel_ = true;
                                      },
                                      cancel_);
  EXPECT_EQ(r.error(), StoreError::Canceled);
  const auto kept = fs::file_size(dest);
  EXPECT_GE(kept, 8192U);
  EXPECT_LT(kept, body.size());
  // What remains is an exact beginning of the file, which a later call can resume from.
  EXPECT_TRUE(read(dest) == body.substr(0, kept));
}

TEST_F(Store, TokenStaysWithTheFirstHost) {
  FakeFileServer server;
  const std::string body = content(3000);
  FakeFile moved{body};
  moved.redirect_to = server.other_host_url("real");
  server.put("moved", moved);
  server.put("real", {body});
  FakeFile same{body};
  same.redirect_to = server.url("real");
  server.put("same", same);
  const fs::path dest = dir_ / "s" / "t.part";
  ASSERT_TRUE(fetch({server.url("moved"), core::sha256_hex(body), body.size(), "secret-token"}, dest).has_value());
  auto requests = server.requests();
  // Stops the test before the list is indexed if the redirect was not followed.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].authorization, "Bearer secret-token");
  EXPECT_EQ(requests[1].authorization, std::nullopt);  // localhost is another host
  // Without this the complete part would be accepted with no request, and the last entry would
  // still be the one of the first download.
  fs::remove(dest);
  ASSERT_TRUE(fetch({server.url("same"), core::sha256_hex(body), body.size(), "secret-token"}, dest).has_value());
  requests = server.requests();
  EXPECT_EQ(requests.back().authorization, "Bearer secret-token");
}

TEST_F(Store, ReusesFilesOfOtherTools) {
  FakeFileServer server;
  const std::string body = content(2048);
  const std::string digest = core::sha256_hex(body);
  const fs::path hub = dir_ / "home" / ".cache" / "huggingface" / "hub";
  // The blob lies under the HOME set by the fixture and is named by its digest. Nothing has been
  // put on the server yet, so only this copy can supply the bytes.
  write(hub / "models--org--model" / "blobs" / digest, body);
  const fs::path dest = dir_ / "s" / "model.gguf.part";
  ASSERT_TRUE(fetch({server.url("model.gguf?download=true"), digest, body.size(), std::nullopt}, dest).has_value());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(read(dest) == body);
  // A reused file is reported in one step, as complete.
  EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2048, 2048}}));

  // A damaged candidate (same size, other bytes) is dropped and the file downloaded.
  fs::remove(dest);
  write(hub / "models--org--model" / "blobs" / digest, std::string(2048, 'x'));
  server.put("model.gguf", {body});
  ASSERT_TRUE(fetch({server.url("model.gguf"), digest, body.size(), std::nullopt}, dest).has_value());
  // The count covers both downloads of this test, so it also shows that the first made no request.
  EXPECT_EQ(server.requests().size(), 1U);
  EXPECT_EQ(read(hub / "models--org--model" / "blobs" / digest), std::string(2048, 'x'));  // the cache untouched
}

TEST_F(Store, ReuseRootsAndSearch) {
  ::setenv("HF_HUB_CACHE", "", 1);
  ::setenv("HF_HOME", "/data/hf", 1);
  ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
  auto roots = localai::reuse_roots();
  EXPECT_EQ(roots.hub, fs::path("/data/hf/hub"));
  EXPECT_EQ(roots.ollama, dir_ / "home" / ".ollama" / "models");
  EXPECT_EQ(roots.hermes, fs::path("/data/xdg/hermes/models"));
  ::unsetenv("HOME");
  ::unsetenv("HF_HOME");
  ::unsetenv("XDG_DATA_HOME");
  // With HOME gone as well, no root has a folder to start from and all three are none. TearDown
  // restores the variables.
  roots = localai::reuse_roots();
  EXPECT_FALSE(roots.hub || roots.ollama || roots.hermes);

  const std::string body = content(100);
  const std::string digest = core::sha256_hex(body);
  // The search takes its roots as an argument, so the variables removed above do not matter from
  // here on.
  localai::ReuseRoots r{dir_ / "hub", dir_ / "ollama", dir_ / "hermes"};
  // This blob has 101 bytes where 100 are asked for, so the search must pass over it and go on to
  // the ollama folder.
  write(dir_ / "hub" / "models--a" / "blobs" / digest, body + "x");  // right name, other size
  write(dir_ / "ollama" / "blobs" / ("sha256-" + digest), body);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string sha256;
    std::uint64_t bytes;
    const char* source;  // nullptr: none
  };
  const Case cases[] = {
      {"ollama blob", digest, 100, "ollama"},
      {"upper-case digest", upper, 100, "ollama"},
      {"63 digits", digest.substr(1), 100, nullptr},
      {"not hexadecimal", "g" + digest.substr(1), 100, nullptr},
      {"size 0", digest, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto hit = localai::search_reuse_roots(r, c.sha256, c.bytes, "");
    if (c.source == nullptr) {
      EXPECT_FALSE(hit.has_value()) << c.name;
    } else {
      ASSERT_TRUE(hit.has_value()) << c.name;
      EXPECT_EQ(hit->source, c.source) << c.name;
    }
  }
  // hermes: by name (any ASCII case) and size, three folder levels deep at most.
  const std::string other = content(77);
  const std::string other_digest = core::sha256_hex(other);
  // Four folders down, one too many. This miss has to be checked before the copy three folders
  // down is written, since that one would be found.
  write(dir_ / "hermes" / "a" / "b" / "c" / "d" / "Model.GGUF", other);
  EXPECT_FALSE(localai::search_reuse_roots(r, other_digest, 77, "model.gguf").has_value());
  write(dir_ / "hermes" / "a" / "b" / "c" / "Model.GGUF", other);
  auto hit = localai::search_reuse_roots(r, other_digest, 77, "model.gguf");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->source, "hermes");
  EXPECT_FALSE(localai::search_reuse_roots(r, other_digest, 77, "").has_value());
  // The name is the last part of the path, without the query.
  EXPECT_EQ(localai::reuse_name_of("https://h/models/model.gguf?download=true"), "model.gguf");
  EXPECT_EQ(localai::reuse_name_of("https://h/models/"), "");
}

TEST_F(Store, HermesSearchStopsAfter5000Entries) {
  const std::string body = content(10);
  // The root's 5001 files pass the limit before the folder holding the file is entered.
  write(dir_ / "hermes2" / "many" / "x", "");
  // The wanted file lies one folder down, well within the depth limit, so depth is not what hides
  // it.
  for (int i = 0; i < 5001; ++i) write(dir_ / "hermes2" / ("f" + std::to_string(i)), "");
  write(dir_ / "hermes2" / "many" / "model.bin", body);
  localai::ReuseRoots r2{std::nullopt, std::nullopt, dir_ / "hermes2"};
  EXPECT_FALSE(localai::search_reuse_roots(r2, core::sha256_hex(body), 10, "model.bin").has_value());
}

}  // namespace
