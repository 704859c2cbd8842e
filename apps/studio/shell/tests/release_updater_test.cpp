// The update commands over the desktop's real updater, against the fake cloud over HTTPS with a CA
// and a signing key made for the test: the install runs in a child process, which ends with status
// 0 once the new version is current; a package signed by another key is refused and nothing is
// installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "commands/signin/update_commands.hpp"
#include "records/signin.hpp"
#include "shell/release_updater.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_release.hpp"
#include "testing/test_tls.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using testing_support::TarEntry;

// Gives each test a workspace whose server_url points at the fake HTTPS cloud, with routes for the
// manifest and the package. The route handlers read the members when a request arrives, so a test
// can change `signature` after SetUp and the manifest served follows it.
class ReleaseUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = workspace::Workspace::open(dir.path() / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_unique<workspace::Workspace>(std::move(*opened));
    Settings settings = default_settings();
    settings.server_url = cloud.origin();
    ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
    cloud.route(
        "GET", "/downloads/studio/latest.json",
        [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
          res.set_content(manifest(), "application/json");
        },
        true);
    cloud.route(
        "GET", "/pkg.tar.gz",
        [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
          res.set_content(package, "application/octet-stream");
        },
        true);
  }

  std::string manifest() const {
    // The platform key comes from platform::update_target, so the manifest has an entry for
    // whichever machine runs the test. Its version 0.7.0 is above the 0.6.9 that config() gives as
    // current, which makes it an update.
    return R"({"version":"0.7.0","notes":"تازه","platforms":{")" + platform::update_target() + R"(":{"url":")" +
           cloud.origin() + R"(/pkg.tar.gz","signature":")" + signature + R"("}}})";
  }

  platform::UpdaterConfig config() const {
    platform::UpdaterConfig c;
    c.public_key = signer.public_key();
    c.current_version = "0.6.9";
    c.install_root = dir.path() / "install";
    c.ca_file = tls.cert;
    return c;
  }

  // Members are initialised in the order they are declared, and the order matters: the certificate
  // files go into `dir`, the cloud is built from them, and `signature` needs both `signer` and
  // `package`.
  testing_support::TempDir dir;
  testing_support::TestTls tls = testing_support::make_test_tls(dir.path());
  testing_support::FakeCloud cloud{tls.cert.string(), tls.key.string()};
  std::unique_ptr<workspace::Workspace> ws;
  testing_support::ReleaseSigner signer;
  std::string package = testing_support::tar_gz(
      {{"bin", "", TarEntry::kDir, 0755}, {"bin/pelmora_studio", "#!/bin/sh\necho 0.7.0\n", TarEntry::kFile, 0755}});
  std::string signature = signer.signature(package);
};

TEST_F(ReleaseUpdates, TheInstallEndsTheProgramWithTheNewVersionCurrent) {
  DesktopReleaseUpdater updater(config());
  auto release = find_update(updater, *ws);
  ASSERT_TRUE(release.has_value());
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ((*release)->version, "0.7.0");

  // A successful install ends the process that runs it, so it runs in a child; in the test program
  // itself it would end the remaining tests as well.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DesktopReleaseUpdater in_child(config());
    (void)update_install(*ws, in_child);
    // _Exit runs no destructors and no exit handlers, so the child neither removes the temporary
    // folder the parent still reads nor goes on with the other tests.
    std::_Exit(3);  // the install did not end the program
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // read_symlink gives the link's own text, so this also checks that `current` points at a path
  // relative to the install root.
  EXPECT_EQ(fs::read_symlink(dir.path() / "install" / "current"), fs::path("versions/0.7.0"));
}

TEST_F(ReleaseUpdates, APackageOfAnotherKeyIsNotInstalled) {
  testing_support::ReleaseSigner stranger;
  // Only the signature changes: config() still gives the public key of `signer`, so the package's
  // bytes are intact and the key alone is wrong.
  signature = stranger.signature(package);
  DesktopReleaseUpdater updater(config());
  auto installed = update_install(*ws, updater);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(ipc::ipc_error_code(installed.error()), "update.install_failed");
  EXPECT_FALSE(fs::exists(dir.path() / "install" / "current"));
}

// The second constructor argument gives the program's path, here one below /usr. The install still
// runs in a child, because one that went through would end the process with status 0; the child
// reports 3 for a refusal with the expected code and 4 for any other return.
TEST_F(ReleaseUpdates, AProgramOfTheSystemPackageDoesNotReplaceItself) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DesktopReleaseUpdater in_child(config(), "/usr/lib/pelmora-studio/pelmora_studio");
    auto installed = update_install(*ws, in_child);
    const bool refused = !installed && ipc::ipc_error_code(installed.error()) == "update.install_failed";
    std::_Exit(refused ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "0: the packaged program replaced itself";
  EXPECT_FALSE(fs::exists(dir.path() / "install" / "current"));
}

TEST(InstalledByPackageManager, OnlyProgramsBelowUsrOutsideUsrLocal) {
  struct Case {
    const char* program;
    bool managed;
  };
  // The ".." rows show that the path is normalised before it is judged: /usr/lib/../local/lib
  // becomes /usr/local/lib and is not managed. /usrx shows that whole path components are
  // compared, not leading characters. A relative path and /usr itself do not count either.
  const Case cases[] = {
      {"/usr/lib/pelmora-studio/pelmora_studio", true},
      {"/usr/bin/../lib/pelmora-studio/pelmora_studio", true},
      {"/usr/local/lib/pelmora-studio/pelmora_studio", false},
      {"/usr/lib/../local/lib/pelmora-studio/pelmora_studio", false},
      {"/usrx/bin/pelmora_studio", false},
      {"/opt/pelmora-studio/pelmora_studio", false},
      {"/home/someone/.local/share/pelmora-studio/versions/0.7.0/bin/pelmora_studio", false},
      {"usr/lib/pelmora-studio/pelmora_studio", false},
      {"/usr", false},
  };
  for (const Case& c : cases) EXPECT_EQ(installed_by_package_manager(c.program), c.managed) << c.program;
}

TEST_F(ReleaseUpdates, ThePlainHttpEndpointOfALocalServerIsRefused) {
  testing_support::FakeCloud plain;
  Settings settings = default_settings();
  // The setting is written again after SetUp, so the check goes to a server with no certificate.
  // The refusal has to come out as an error, not as an empty result, which would read as being up
  // to date.
  settings.server_url = plain.origin();
  ASSERT_TRUE(workspace::set_setting(*ws, "app_settings", settings).has_value());
  DesktopReleaseUpdater updater(config());
  auto found = find_update(updater, *ws);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(ipc::ipc_error_code(found.error()), "update.check_failed");
}

}  // namespace
}  // namespace studio
