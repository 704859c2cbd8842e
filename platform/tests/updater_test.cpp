// Self-update against an HTTPS loopback server whose certificate comes from a CA made for the test,
// with a minisign key pair made for the test.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/minisign.hpp"
#include "platform/updater.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_release.hpp"
#include "tls_fixture.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

using testing_support::base64;
using testing_support::tar_gz;
using testing_support::TarEntry;
using Signer = testing_support::ReleaseSigner;

// The relative link "libfoo.so" stays inside the package, and mode 0755 on the program is checked
// again after installing. Each fixture copies this string into `package`.
const std::string kPackage = tar_gz({{"bin", "", AE_IFDIR, 0755},
                                     {"bin/pelmora_studio", "#!/bin/sh\necho 2.0.0\n", AE_IFREG, 0755},
                                     {"share/readme.txt", "سلام", AE_IFREG, 0644},
                                     {"lib/libfoo.so", "elf", AE_IFREG, 0644},
                                     {"lib/libfoo.so.1", "", AE_IFLNK, 0777, "libfoo.so"}});

// Each test gets its own folder, CA, server and signing key. The handlers capture `this` and read
// the members when a request arrives, so a test can change `manifest`, `manifest_status` or
// `truncate_download` between calls without restarting the server.
class Updates : public ::testing::Test {
 protected:
  // The last three steps depend on their order: `start` picks the port that `origin()` puts into
  // the manifest's URL (before it, the port is 0), and `set_manifest` pastes in `signature`, which
  // must be made by then.
  void SetUp() override {
    ca.write_ca(tmp / "ca.pem");
    server.http().Get("/downloads/studio/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      accept_seen = req.get_header_value("Accept");
      if (manifest_status != 200) {
        res.status = manifest_status;
        return;
      }
      res.set_content(manifest, "application/json");
    });
    server.http().Get("/pkg.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      if (truncate_download) {
        // States the full length, then breaks off half-way.
        res.set_content_provider(package.size(), "application/octet-stream",
                                 [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // The provider is asked again once half the bytes are out.
                                   // Returning false then ends the transfer, so the client gets
                                   // fewer bytes than the stated length.
                                   if (offset > 0) return false;
                                   sink.write(package.data(), package.size() / 2);
                                   return true;
                                 });
        return;
      }
      res.set_content(package, "application/octet-stream");
    });
    server.http().Get("/to-plain-http", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:9/downloads/studio/latest.json");
    });
    server.start();
    signature = signer.signature(package);
    set_manifest("2.0.0");
  }

  // The JSON is joined as plain text without escaping, so `version` and `target` must not hold
  // quotes or backslashes. Only these two vary: whatever version is announced, the URL and
  // signature still belong to the same package.
  void set_manifest(const std::string& version, const std::string& target = update_target()) {
    manifest = R"({"version":")" + version + R"(","notes":"یادداشت","pub_date":"2026-12-01T00:00:00Z","platforms":{")" +
               target + R"(":{"url":")" + server.origin() + R"(/pkg.tar.gz","signature":")" + signature + R"("}}})";
  }

  // Version 1.0.0 is the baseline the tests compare against: the 2.0.0 announced by SetUp counts
  // as newer. `ca_file` is what makes the test server's certificate acceptable.
  UpdaterConfig config() const {
    UpdaterConfig c;
    c.public_key = signer.public_key();
    c.current_version = "1.0.0";
    c.install_root = tmp / "install";
    c.ca_file = tmp / "ca.pem";
    return c;
  }

  // Builds a new updater on each call, so a check and a later install share nothing but the
  // Release the test passes along and what is on disk.
  Updater updater() const {
    auto u = Updater::build(config(), {server.origin() + "/downloads/studio/latest.json"});
    EXPECT_TRUE(u) << u.error().message;
    return std::move(*u);
  }

  // True when there is no `current` and `versions` is missing or empty. A half-unpacked folder
  // left in `versions` therefore counts as something installed.
  bool nothing_installed() const {
    std::error_code ec;
    if (fs::exists(tmp / "install" / "current", ec)) return false;
    if (!fs::exists(tmp / "install" / "versions", ec)) return true;
    return fs::is_empty(tmp / "install" / "versions", ec);
  }

  testing_support::TempDir tmp;
  // Must stay above `server`, whose initializer reads the certificate and key from it; members are
  // built in the order they are declared.
  tls_fixture::TestCa ca;
  tls_fixture::TlsServer server{ca};
  Signer signer;
  std::string package = kPackage;
  std::string signature;
  std::string manifest;
  int manifest_status = 200;
  bool truncate_download = false;
  std::string accept_seen;
};

TEST_F(Updates, AGoodReleaseIsFoundVerifiedAndInstalledForTheNextStart) {
  ASSERT_EQ(signer.public_key().size(), 152u);
  auto found = updater().check();
  ASSERT_TRUE(found) << found.error().message;
  // The result has two layers: the outer one tells whether the check worked, the inner optional
  // whether there is a newer release. Hence the double dereference below.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(accept_seen, "application/json");
  const Release& release = **found;
  EXPECT_EQ(release.version, "2.0.0");
  EXPECT_EQ(release.notes, "یادداشت");
  EXPECT_EQ(release.url, server.origin() + "/pkg.tar.gz");

  std::size_t received = 0;
  std::optional<std::uint64_t> total;
  int done = 0;
  // The first argument is the size of one chunk, not a running total, so the chunks have to be
  // added up to reach the package size. The second callback must run exactly once.
  auto installed = updater().download_and_install(
      release, [&](std::size_t n, std::optional<std::uint64_t> t) { received += n, total = t; }, [&] { ++done; });
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(done, 1);

  const fs::path root = tmp / "install";
  EXPECT_EQ(*installed, root / "versions" / "2.0.0");
  // read_symlink gives the link's own text, so this pins a target relative to the install root
  // rather than an absolute path.
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/2.0.0"));
  EXPECT_TRUE(fs::is_regular_file(root / "current/bin/pelmora_studio"));
  EXPECT_TRUE((fs::status(root / "current/bin/pelmora_studio").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(fs::read_symlink(root / "current/lib/libfoo.so.1"), fs::path("libfoo.so"));
  // The answer names the version's own folder instead of going through `current`, and the
  // comparison is strict: with 2.0.0 installed, a running 2.0.0 gets nothing.
  EXPECT_EQ(newer_installed_program(root, "1.0.0"), root / "versions/2.0.0/bin/pelmora_studio");
  EXPECT_EQ(newer_installed_program(root, "2.0.0"), std::nullopt);

  // Installing the same version again replaces its folder and leaves nothing beside it.
  ASSERT_TRUE(updater().download_and_install(release, nullptr, nullptr));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root / "versions")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"2.0.0"});
}

TEST_F(Updates, NoReleaseWhenTheServerSaysSoOrTheReleaseIsNotNewer) {
  // Against the running 1.0.0, "1.0.0-rc.1" is older because a pre-release comes before its
  // release, and "1.0.0+build.7" is equal because build metadata does not count. None of these is
  // an error, just an empty optional.
  for (const std::string version : {"1.0.0", "0.9.9", "1.0.0-rc.1", "1.0.0+build.7"}) {
    SCOPED_TRACE(version);
    set_manifest(version);
    auto found = updater().check();
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(found->has_value());
  }
  // The manifest still announces 1.0.0+build.7, but the handler returns before setting any
  // content, so the updater must accept an answer without a body.
  manifest_status = 204;
  auto found = updater().check();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(found->has_value());
}

TEST_F(Updates, AnOlderReleaseHandedToTheInstallerIsRefused) {
  // A correctly signed package of an older version, given straight to the installer.
  for (const std::string version : {"1.0.0", "0.9.0"}) {
    SCOPED_TRACE(version);
    // Skips `check` and carries a signature that matches the served bytes, so the version is the
    // one thing left to refuse. The installer has to compare it with the running 1.0.0 by itself.
    const Release old{version, std::nullopt, std::nullopt, server.origin() + "/pkg.tar.gz", signature};
    auto installed = updater().download_and_install(old, nullptr, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateError::Kind::Manifest);
    EXPECT_TRUE(nothing_installed());
  }
}

TEST_F(Updates, CheckFailures) {
  manifest_status = 500;
  auto status = updater().check();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, UpdateError::Kind::Status);

  // Without this reset the handler would keep answering 500 and the manifests below would not be
  // read.
  manifest_status = 200;
  // The version is newer, but the only platform listed is not the one this test runs on, which
  // counts as a manifest error and not as "no release".
  set_manifest("2.0.0", "windows-x86_64");
  auto other_platform = updater().check();
  ASSERT_FALSE(other_platform);
  EXPECT_EQ(other_platform.error().kind, UpdateError::Kind::Manifest);

  manifest = "{\"version\":";
  EXPECT_FALSE(updater().check());
  manifest = R"({"version":"two","platforms":{}})";
  EXPECT_FALSE(updater().check());

  // A server whose certificate the updater has no reason to trust.
  auto untrusting = config();
  // Building still succeeds without the CA file; the unknown certificate shows up when `check`
  // connects, so the failure is of kind Network.
  untrusting.ca_file.clear();
  auto u = Updater::build(untrusting, {server.origin() + "/downloads/studio/latest.json"});
  ASSERT_TRUE(u);
  auto refused = u->check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateError::Kind::Network);
}

TEST_F(Updates, OnlyHttpsEndpoints) {
  // These are refused while building, before any request: two wrong schemes, a user name in the
  // address, and an address with no scheme.
  for (const std::string endpoint : {"http://127.0.0.1:9/downloads/studio/latest.json", "ftp://example.org/latest.json",
                                     "https://user@example.org/latest.json", "latest.json"}) {
    SCOPED_TRACE(endpoint);
    auto u = Updater::build(config(), {endpoint});
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().kind, UpdateError::Kind::Endpoint);
  }
  // An HTTPS endpoint that redirects to plain HTTP is not followed.
  auto u = Updater::build(config(), {server.origin() + "/to-plain-http"});
  ASSERT_TRUE(u);
  auto redirected = u->check();
  ASSERT_FALSE(redirected);
  // Endpoint rather than Network shows that the redirect itself was turned down, not that a
  // connection to the plain HTTP address was tried and failed.
  EXPECT_EQ(redirected.error().kind, UpdateError::Kind::Endpoint);

  auto bad_key = config();
  bad_key.public_key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  EXPECT_FALSE(Updater::build(bad_key, {server.origin()}));
}

TEST_F(Updates, APackageThatDoesNotMatchItsSignatureIsNeverUnpacked) {
  // Taken once while the server behaves; each case below works on a copy and changes just the
  // signature or the download.
  const Release good = *updater().check().value();
  struct Case {
    const char* what;
    std::string signature;
    bool truncate;
    UpdateError::Kind kind;
  };
  Signer stranger;
  std::string altered = package;
  // Flips one bit in the middle. The first case signs these altered bytes while the server goes on
  // sending the unaltered package, so the signature is well formed but covers other content.
  altered[altered.size() / 2] ^= 1;
  const Case cases[] = {
      {"signature of other bytes", signer.signature(altered), false, UpdateError::Kind::Signature},
      {"signature by another key", stranger.signature(package), false, UpdateError::Kind::Signature},
      {"not a signature", base64("garbage"), false, UpdateError::Kind::Signature},
      {"download broken off", signature, true, UpdateError::Kind::Network},
  };
  // The broken download keeps the correct signature, and its expected kind is Network: the missing
  // bytes must be reported as such and not as a bad signature.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Release release = good;
    release.signature = c.signature;
    truncate_download = c.truncate;
    auto installed = updater().download_and_install(release, nullptr, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, c.kind) << installed.error().message;
    EXPECT_TRUE(nothing_installed());
  }
}

TEST(Minisign, BothAlgorithmsAndTheTrustedComment) {
  Signer signer;
  auto key = parse_minisign_key(signer.public_key());
  ASSERT_TRUE(key) << key.error();
  // A successful check returns the trusted comment. In minisign "ED" signs a BLAKE2b hash of the
  // data and "Ed" the data itself; both must be accepted.
  EXPECT_EQ(verify_minisign(*key, "data", signer.signature("data", "ED")).value(),
            "timestamp:1700000000\tfile:pelmora.tar.gz");
  EXPECT_TRUE(verify_minisign(*key, "data", signer.signature("data", "Ed")));
  EXPECT_FALSE(verify_minisign(*key, "datA", signer.signature("data", "Ed")));
  EXPECT_FALSE(verify_minisign(*key, "", signer.signature("data")));

  // A trusted comment changed after signing.
  auto file = base64_decode_strict(signer.signature("data")).value();
  const auto at = file.find("timestamp:1700000000");
  // "timestamp:1700000000" is 20 characters, and the replacement is as long, so one digit changes.
  // The signature over the data still holds; only the one covering the trusted comment can catch
  // this, which the error text confirms.
  file.replace(at, 20, "timestamp:1700000001");
  auto tampered = verify_minisign(*key, "data", base64(file));
  ASSERT_FALSE(tampered);
  EXPECT_NE(tampered.error().find("trusted comment"), std::string::npos);

  // The length must be a multiple of four and the characters from the alphabet: "abc" fails the
  // first rule, "ab!=" the second.
  EXPECT_FALSE(base64_decode_strict("abc"));
  EXPECT_FALSE(base64_decode_strict("ab!="));
  EXPECT_EQ(base64_decode_strict("YWI=").value(), "ab");
}

TEST(SemVer, Precedence) {
  // Numeric parts compare as numbers (beta.2 before beta.11, 1.2.0 before 1.10.0) and come before
  // words (alpha.1 before alpha.beta). Each neighbouring pair is compared in both directions.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(ordered[i]);
    EXPECT_LT(compare_semver(*parse_semver(ordered[i]), *parse_semver(ordered[i + 1])), 0);
    EXPECT_GT(compare_semver(*parse_semver(ordered[i + 1]), *parse_semver(ordered[i])), 0);
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
  // The version becomes a folder name under `versions`, so accepting "1.0.0/.." would let it point
  // elsewhere.
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "1.0.0/..", "1..0", "1.0.0+", ""}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(InstallPackage, EntriesThatLeaveTheFolderAreRefused) {
  testing_support::TempDir tmp;
  const auto version = *parse_semver("3.0.0");
  // Included in each case but the last, so that those packages are refused for their bad entry and
  // not for lacking a program.
  const TarEntry program{"bin/pelmora_studio", "#!/bin/sh\n", AE_IFREG, 0755};
  const struct {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"parent folder", {program, {"../escaped", "x"}}},
      {"absolute path", {program, {"/tmp/escaped", "x"}}},
      {"link out", {program, {"lib/out", "", AE_IFLNK, 0777, "../../.."}}},
      {"absolute link", {program, {"lib/out", "", AE_IFLNK, 0777, "/etc"}}},
      {"write through a link", {program, {"lib", "", AE_IFLNK, 0777, "bin"}, {"lib/pelmora_studio", "x"}}},
      // Each link's text stays inside, but one leads through the other: "here" is the package's
      // own folder, so "here/.." is the folder above it.
      {"link out through a link", {program, {"here", "", AE_IFLNK, 0777, "."}, {"up", "", AE_IFLNK, 0777, "here/.."}}},
      {"link out through a later link",
       {program, {"bin/up", "", AE_IFLNK, 0777, "../here/../x"}, {"here", "", AE_IFLNK, 0777, "bin/.."}}},
      {"no program", {{"share/readme", "x"}}},
  };
  // In the "later link" case `bin/up` is harmless by its text: "../here/../x" from `bin` reads as
  // `x`. Once `here` leads to "bin/..", the package's own folder, the same text means `x` beside
  // that folder. Links therefore cannot be judged only by the entries that came before them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto installed = install_package(tmp / "root", version, tar_gz(c.entries));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateError::Kind::Install);
    EXPECT_FALSE(fs::exists(tmp / "escaped"));
    EXPECT_FALSE(fs::exists(tmp / "root" / "current"));
    // All cases share one root, so each refusal must clean up after itself. is_empty throws for a
    // missing path, so `versions` itself has to remain.
    EXPECT_TRUE(fs::is_empty(tmp / "root" / "versions"));
  }
  EXPECT_FALSE(install_package(tmp / "root", version, "not an archive at all"));
}

}  // namespace

namespace {

TEST(InstallPackage, TheNextStartHandsOverToTheNewerVersionOnce) {
  testing_support::TempDir tmp;
  // The child sets XDG_DATA_HOME to `data`, and the install root is `pelmora-studio` below it; the
  // two must agree for the installed version to be found.
  const fs::path root = tmp / "data/pelmora-studio";
  const std::string record = (tmp / "started.txt").string();
  // Stands in for the new program: it appends its two arguments and the hand-over mark as one
  // line, so the number of lines tells how often it ran.
  const std::string script = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"${PELMORA_UPDATE_HANDOVER:-}\" >> " + record + "\n";
  ASSERT_TRUE(install_package(root, *parse_semver("2.0.0"), tar_gz({{"bin/pelmora_studio", script, AE_IFREG, 0755}})));

  // Runs the hand-over in a child process, because a successful one replaces the process and does
  // not return. The environment changes also stay in the child.
  auto start = [&](const char* running, bool handed_over) {
    const pid_t child = fork();
    if (child == 0) {
      setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
      if (handed_over) setenv("PELMORA_UPDATE_HANDOVER", "1", 1);
      else unsetenv("PELMORA_UPDATE_HANDOVER");
      char arg0[] = "pelmora_studio", arg1[] = "pelmora://orders/A-17", arg2[] = "--automation";
      char* argv[] = {arg0, arg1, arg2, nullptr};
      exec_newer_installed(3, argv, running);
      // Reached only without a hand-over. 42 means the mark was set and has been cleared, 43
      // anything else. _exit skips the exit handlers copied from the test process.
      _exit(handed_over && std::getenv("PELMORA_UPDATE_HANDOVER") == nullptr ? 42 : 43);  // not handed over
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(start("1.0.0", false), 0) << "the installed program ran";
  EXPECT_EQ(tmp.read("started.txt"), "pelmora://orders/A-17|--automation|1\n");
  EXPECT_EQ(start("1.0.0", true), 42) << "a program that was handed over runs itself and clears the mark";
  EXPECT_EQ(start("2.0.0", false), 43) << "not newer: no hand-over";
  // Still a single line, so neither of the last two starts ran the installed script.
  EXPECT_EQ(tmp.read("started.txt"), "pelmora://orders/A-17|--automation|1\n");
}

}  // namespace
