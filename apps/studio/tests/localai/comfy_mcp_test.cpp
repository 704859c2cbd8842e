// The community MCP server beside the studio's own ComfyUI: the lock, the install context, the
// status, and the install job run for real: wheels made here and served on loopback, installed
// offline by a real virtual environment's pip, launcher copies of the built `wendle` tested with
// "--version".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/localai/comfy_mcp_commands.hpp"
#include "context/localai/comfy_mcp.hpp"
#include "core/text.hpp"
#include "shim/config.hpp"
#include "tests/support/fake_app.hpp"
#include "testing/fake_file_server.hpp"
#include "testing/fake_python.hpp"
#include "testing/run_program.hpp"
#include "testing/temp_dir.hpp"
#include "testing/wait.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string code(const CommandError& e) { return std::string(ipc::ipc_error_code(e)); }
// A Python text literal of a temporary path (which holds no quote).
std::string py_text(const std::string& s) { return "'" + s + "'"; }

// One real virtual environment for the whole suite; each test links its ComfyUI's
// python_embeded to it.
// It is removed when the test program ends.
const TempDir& shared_venv() {
  // The folder is built before the virtual environment and outlives it as a function static. Both
  // are made on the first call, so a run whose tests need no real Python skips the cost.
  static const TempDir dir("pelmora-mcp-venv");
  // Runs once per process. A failed creation is reported only in the test that calls first; later
  // tests then link to whatever is in the folder. PYTHONPATH is taken out so that the caller's
  // modules can't leak into the new environment.
  [[maybe_unused]] static const bool made = [] {
    const auto run = testing_support::run_program("/usr/bin/python3", {"python3", "-m", "venv", (dir / "venv").native()},
                                                  testing_support::environment_without({"PYTHONPATH"}));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a bool.
    EXPECT_EQ(run.code, 0) << run.err;
    return true;
  }();
  return dir;
}

// Builds a wheel of `dist` `version` holding the given modules ("path" -> source).
std::string make_wheel(const TempDir& dir, const std::string& dist, const std::string& version,
                       const std::map<std::string, std::string>& modules) {
  // Each call writes to this same path and replaces the wheel before it, so callers have to use
  // the returned bytes and not the file.
  const fs::path out = dir / "made.whl";
  // Under "-c" the first real argument is sys.argv[1], so the module pairs begin at index 4.
  // METADATA and WHEEL join the list before the loop and get hashed like the modules. RECORD holds
  // one line per file with its URL-safe base64 SHA-256, padding stripped, and its length; its own
  // line leaves both empty because it can't contain its own digest.
  std::string script =
      "import sys,zipfile,hashlib,base64\n"
      "out,dist,ver=sys.argv[1],sys.argv[2],sys.argv[3]\n"
      "files=[(sys.argv[i],sys.argv[i+1]) for i in range(4,len(sys.argv),2)]\n"
      "info=f'{dist}-{ver}.dist-info'\n"
      "files.append((info+'/METADATA',f'Metadata-Version: 2.1\\nName: {dist}\\nVersion: {ver}\\n'))\n"
      "files.append((info+'/WHEEL','Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n'))\n"
      "rec=[]\n"
      "z=zipfile.ZipFile(out,'w')\n"
      "for n,t in files:\n"
      "  b=t.encode(); z.writestr(n,b)\n"
      "  h=base64.urlsafe_b64encode(hashlib.sha256(b).digest()).rstrip(b'=').decode()\n"
      "  rec.append(f'{n},sha256={h},{len(b)}')\n"
      "rec.append(info+'/RECORD,,')\n"
      "z.writestr(info+'/RECORD','\\n'.join(rec)+'\\n')\n"
      "z.close()\n";
  std::vector<std::string> argv = {"python3", "-c", script, out.native(), dist, version};
  // Each module adds exactly two arguments. An empty source still adds an empty one, as with
  // "__init__.py", which keeps the pairs aligned for the script.
  for (const auto& [path, text] : modules) {
    argv.push_back(path);
    argv.push_back(text);
  }
  const auto run = testing_support::run_program("/usr/bin/python3", argv, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.code, 0) << run.err;
  // Binary mode and stream iterators keep every byte, including zeros, so the digest and size
  // taken later match what is served.
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own workspace, file server and ComfyUI folder tree under one temporary
// folder. The lock and the install progress live outside the fixture and are shared by the whole
// process, so SetUp resets the progress and TearDown drops the test's lock.
class ComfyMcpTest : public ::testing::Test {
 protected:
  // Declared first so that it is destroyed last, after the server, app and workspace that may
  // still use files in it.
  TempDir dir;
  testing_support::FakeFileServer files;
  test::FakeApp app;
  std::shared_ptr<workspace::Workspace> ws;
  fs::path studio_root, portable, comfy_dir, user_config;
  // The app is handed this same pointer, so a test can change a place after SetUp and the next
  // install sees it.
  std::shared_ptr<ComfyMcpPlaces> places = std::make_shared<ComfyMcpPlaces>();
  // Empty until link_venv() or the test sets it. lock_with_cli() copies it into the lock, so it
  // has to be set first when the install is meant to match the interpreter.
  std::string python_version;

  void SetUp() override {
    auto opened = workspace::Workspace::open(dir / "ws");
    ASSERT_TRUE(opened.has_value());
    ws = std::make_shared<workspace::Workspace>(std::move(*opened));
    app.state().manage(ws);
    studio_root = dir / "studio";
    // The interpreter folder "python_embeded" is a sibling of "ComfyUI" in this folder, and the
    // install context is derived from that layout.
    portable = studio_root / "comfyui" / "1.0" / "ComfyUI_linux_portable";
    comfy_dir = portable / "ComfyUI";
    fs::create_directories(comfy_dir);
    // Stands for the person's own configuration. It lies in the temporary folder, so a test
    // command that writes it touches nothing in the real home folder. The file itself is not made
    // here.
    user_config = dir / "person" / "comfy-cli" / "config.ini";
    places->program_dir = fs::path(STUDIO_WENDLE).parent_path();
    places->user_config = user_config;
    app.state().manage(places);
    store_installed();
    reset_comfy_mcp_progress(app);
    // Has to follow the reset and the other setup steps, so that the event counts and step lists
    // of a test start from nothing.
    app.events.clear();
  }
  // The ComfyUI's python_embeded becomes the suite's real virtual environment.
  void link_venv() {
    // Needs the folder made in SetUp and throws if the link already exists, so a test can call
    // this once and can't combine it with a hand-made "python_embeded".
    fs::create_directory_symlink(shared_venv() / "venv", portable / "python_embeded");
    python_version = venv_python_version(portable / "python_embeded" / "bin" / "python").value_or("?");
  }
  // The job works with the app, workspace and file server, so it has to end before those members
  // are destroyed. Only then is the test's lock dropped, or a running job could meet another lock.
  void TearDown() override {
    wait_for_job();
    use_comfy_mcp_lock(std::nullopt);
  }

  // The defaults record a ComfyUI with no MCP server. Passing true and a port stands in for an
  // earlier install without running one. The ASSERT leaves only this helper, not the calling test.
  void store_installed(bool mcp = false, std::optional<std::uint16_t> mcp_port = std::nullopt) {
    ComfySetting s;
    s.mode = "installed";
    s.comfy_dir = comfy_dir.native();
    s.studio_root = studio_root.native();
    s.mcp = mcp;
    s.mcp_port = mcp_port;
    ASSERT_TRUE(save_comfy_setting(*ws, s).has_value());
  }

  // A comfy-cli whose "--version" runs `body` (Python lines of main, indented two spaces).
  Lock lock_with_cli(const std::string& body) {
    // Starts from a copy of the current lock, so the entry points stay as they are; only the
    // Python version and the wheels are replaced.
    Lock lock = *comfy_mcp_lock();
    lock.python = python_version;
    lock.wheels.clear();
    // The body lands between "def main():" and a final "return 0", with sys already imported, so a
    // case can print an answer, write files or leave early with sys.exit(3).
    const std::string cli = make_wheel(dir, "comfy_cli", "1.23.0",
                                       {{"comfy_cli/__init__.py", ""},
                                        {"comfy_cli/__main__.py", "import sys\ndef main():\n" + body + "\n  return 0\n"}});
    const std::string mcp = make_wheel(dir, "comfy_mcp", "0.10.0",
                                       {{"comfy_mcp/__init__.py", ""}, {"comfy_mcp/server.py", "def main():\n  return 0\n"}});
    // The order matters to the tests: wheels[0] is comfy-cli and wheels[1] is comfy-mcp.
    add_wheel(lock, "comfy-cli", "1.23.0", "comfy_cli-1.23.0-py3-none-any.whl", cli);
    add_wheel(lock, "comfy-mcp", "0.10.0", "comfy_mcp-0.10.0-py3-none-any.whl", mcp);
    return lock;
  }
  // Size and digest are computed from the very bytes that are served, so the lock and the download
  // agree. A test that wants a mismatch changes the lock afterwards.
  void add_wheel(Lock& lock, std::string name, std::string version, const std::string& file, const std::string& bytes) {
    files.put(file, {bytes});
    lock.wheels.push_back(Wheel{std::move(name), std::move(version), file, files.url(file), bytes.size(),
                                core::sha256_hex(bytes)});
  }

  void wait_for_job() {
    // Running out of time is a failure of the test but doesn't stop it, so TearDown can still go
    // on to drop the lock.
    if (!testing_support::wait_until([] { return !comfy_mcp_installing(); })) ADD_FAILURE() << "the install did not end";
  }
  // Starts the install, waits for its end and answers the status then.
  // The job's last act is the image-engine event, sent after its progress has left "installing".
  ComfyMcpStatus install_to_end() {
    // Counted before the start, since the job may send its event before this function gets to
    // look. Comparing with the earlier count also lets a test install several times without
    // clearing the events.
    const int engine_events = events_named("image-engine");
    auto started = comfy_mcp_install(app, *ws);
    // The error is read only when there is one; on success an empty text is streamed instead.
    EXPECT_TRUE(started.has_value()) << (started ? "" : code(started.error()));
    if (started) {
      EXPECT_EQ(started->state, "installing");
      if (!testing_support::wait_until([&] { return events_named("image-engine") > engine_events; }))
        ADD_FAILURE() << "the install sent no image-engine event";
    }
    wait_for_job();
    return comfy_mcp_view(*ws);
  }
  std::vector<std::string> steps_seen() {
    std::vector<std::string> out;
    // Works on a snapshot because the job may still be adding events while the test reads them.
    for (const auto& [name, payload] : app.events_snapshot()) {
      if (name != events::comfy_mcp.name) continue;
      // Missing keys read as empty text, so idle progress shows up as "/".
      const std::string step = payload.value("state", "") + "/" + payload.value("step", "");
      // Drops only direct repeats: several download reports in a row give one "installing/wheels",
      // while a step that came back later would be listed again.
      if (out.empty() || out.back() != step) out.push_back(step);
    }
    return out;
  }
  int events_named(std::string_view name) {
    int n = 0;
    for (const auto& e : app.events_snapshot()) n += e.first == name;
    return n;
  }
};

TEST_F(ComfyMcpTest, TheCompiledLockReadsButPinsNothingSoTheInstallIsUnavailable) {
  const auto lock = comfy_mcp_lock();
  EXPECT_EQ(lock->package.name, "comfy-mcp");
  EXPECT_EQ(lock->comfy_cli, "1.23.0");
  EXPECT_EQ(lock->entry_points.at("comfy"), "comfy_cli.__main__:main");
  EXPECT_EQ(lock->entry_points.at("comfy-mcp"), "comfy_mcp.server:main");
  // The version of the environment the studio's ComfyUI install makes from this system's python3.
  link_venv();
  EXPECT_EQ(lock->python, python_version);
  EXPECT_FALSE(comfy_mcp_lock_pinned(*lock));
  // Compares the pointers, not the contents: a second call has to answer the same object.
  EXPECT_EQ(comfy_mcp_lock().get(), lock.get());  // read once

  EXPECT_EQ(comfy_mcp_view(*ws).state, "unavailable");
  auto install = comfy_mcp_install(app, *ws);
  ASSERT_FALSE(install.has_value());
  EXPECT_EQ(code(install.error()), "comfy.mcp_unavailable");
  // A refused install has to leave no trace in the progress; otherwise the view would show a
  // failure for a job that was never started.
  EXPECT_EQ(comfy_mcp_progress(), ComfyMcpProgress{});
}

TEST_F(ComfyMcpTest, LockRecordsAndTheRequirementsText) {
  struct Case {
    std::string json;
    bool reads;
  };
  const std::string pkg = R"("package":{"name":"n","source":"s","version":"1","licence":"l"},"comfy_cli":"1","python":"3.11")";
  const std::string wheel = R"({"name":"a","version":"1","file":"a.whl","url":"u","bytes":3,"sha256":"ab"})";
  // The first record holds an unknown key, which is skipped. The others each break one rule: a
  // wheel without "sha256", a negative "bytes", and a lock without "python".
  const Case cases[] = {
      {R"({"schema":"x","note":"skipped",)" + pkg + R"(,"entry_points":{"comfy-mcp":"b:c","comfy":"a:b"},"wheels":[)" +
           wheel + "]}",
       true},
      {R"({"schema":"x",)" + pkg + R"(,"entry_points":{},"wheels":[{"name":"a","version":"1","file":"a","url":"u","bytes":3}]})", false},
      {R"({"schema":"x",)" + pkg + R"(,"entry_points":{},"wheels":[{"name":"a","version":"1","file":"a","url":"u","bytes":-1,"sha256":"x"}]})", false},
      {R"({"schema":"x","package":{"name":"n","source":"s","version":"1","licence":"l"},"comfy_cli":"1","entry_points":{},"wheels":[]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = pjson::from_text<Lock>(c.json);
    EXPECT_EQ(read.has_value(), c.reads);
    if (read && c.reads) {
      // The JSON names "comfy-mcp" first, yet "comfy" comes out first: the entry points are kept
      // sorted by name, not in file order.
      EXPECT_EQ(read->entry_points.begin()->first, "comfy");
    }
  }

  Lock lock;
  EXPECT_EQ(comfy_mcp_requirements(lock), "");
  const std::string digest(64, 'a');
  lock.wheels = {Wheel{"annotated-doc", "0.0.5", "f", "u", 1, digest}, Wheel{"b", "2", "g", "u", 1, digest}};
  // One line per wheel in lock order, each ended by a newline and carrying its own hash, which is
  // the form pip's --require-hashes mode reads.
  EXPECT_EQ(comfy_mcp_requirements(lock),
            "annotated-doc==0.0.5 --hash=sha256:" + digest + "\nb==2 --hash=sha256:" + digest + "\n");
  EXPECT_TRUE(comfy_mcp_lock_pinned(lock));
  // Only the second wheel changes and the first keeps its digest: one unpinned wheel is enough to
  // make the whole lock unpinned.
  lock.wheels[1].sha256 = std::string(64, '0');
  EXPECT_FALSE(comfy_mcp_lock_pinned(lock));
}

TEST_F(ComfyMcpTest, OnlyTheStudiosOwnComfyStrictlyInsideItsRootHasAContext) {
  struct Case {
    const char* mode;
    const char* root;
    const char* comfy;
    const char* python;  // empty: no context
  };
  // No such folders are made, so the context comes from the paths alone. For "/s/p/ComfyUI" the
  // parent "/s/p" gives "/s/p/python_embeded/bin/python", and trailing slashes change nothing. The
  // root itself is refused as the ComfyUI folder, and "/sx/p/ComfyUI" shows that whole path
  // components are compared.
  const Case cases[] = {
      {"installed", "/s", "/s/p/ComfyUI", "/s/p/python_embeded/bin/python"},
      {"installed", "/s/", "/s/p/ComfyUI/", "/s/p/python_embeded/bin/python"},
      {"adopted", "/s", "/s/p/ComfyUI", ""},
      {"", "/s", "/s/p/ComfyUI", ""},
      {"installed", "", "/s/p/ComfyUI", ""},
      {"installed", "/s", "/s", ""},
      {"installed", "/s", "/other/ComfyUI", ""},
      {"installed", "/s", "/sx/p/ComfyUI", ""},  // shares only the text's start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.root + " " + c.comfy);
    ComfySetting s;
    s.mode = c.mode;
    s.studio_root = c.root;
    s.comfy_dir = c.comfy;
    const auto ctx = comfy_mcp_context(s);
    ASSERT_EQ(ctx.has_value(), *c.python != '\0');
    if (ctx) {
      EXPECT_EQ(ctx->python, fs::path(c.python));
    }
  }
}

TEST_F(ComfyMcpTest, ThePythonMustBeTheLocksVersionAndBeThere) {
  // No environment is linked here, so the lock's Python version starts out empty; each case sets
  // its own below.
  Lock lock = lock_with_cli("  print('1.23.0')");
  // An environment of its own whose pyvenv.cfg can be changed.
  const fs::path env = portable / "python_embeded";
  fs::create_directories(env / "bin");
  struct Case {
    const char* cfg;  // none: no file
    bool python;
    const char* lock_python;
    const char* answer;
  };
  // Only the first two numbers count: 3.13.2 satisfies "3.13", but 3.130.2 doesn't, so a plain
  // comparison of the text's start would be wrong. An absent pyvenv.cfg counts as a mismatch, not
  // as a missing Python.
  const Case cases[] = {
      {"home = /usr/bin\nversion = 3.12.1\n", true, "3.13", "comfy.mcp_python_mismatch"},
      {nullptr, true, "3.13", "comfy.mcp_python_mismatch"},
      {"version_info = 3.13.0.final.0\n", false, "3.13", "comfy.python_missing"},
      {"version = 3.13.2\n", true, "3.13", ""},
      {"version = 3.130.2\n", true, "3.13", "comfy.mcp_python_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg ? c.cfg : "(none)");
    // Each case starts without the files of the one before. Removing a file that isn't there is no
    // error.
    fs::remove(env / "pyvenv.cfg");
    // The folder's write takes a path relative to the temporary folder, hence the conversion.
    if (c.cfg) dir.write(env.lexically_relative(dir.path()) / "pyvenv.cfg", c.cfg);
    fs::remove(env / "bin" / "python");
    // An empty file is enough, since the precheck looks for the interpreter without running it.
    if (c.python) dir.write(env.lexically_relative(dir.path()) / "bin" / "python", "");
    lock.python = c.lock_python;
    use_comfy_mcp_lock(lock);
    const auto ctx = comfy_mcp_precheck(*ws);
    EXPECT_EQ(ctx ? "" : code(ctx.error()), c.answer);
  }
}

TEST_F(ComfyMcpTest, VersionAnswersOfTheLauncherTest) {
  struct Case {
    const char* text;
    bool passes;
  };
  // Major and minor are compared as numbers, so 2.0 passes although its minor is below 14, and
  // 1.13.9 fails. A name before the version and surrounding blanks are allowed, and JSON counts
  // only through its "version" key. A lone "1" has no minor and fails, and a number too large to
  // hold fails instead of wrapping round.
  const Case cases[] = {
      {"1.14", true},          {"1.13.9", false},
      {"comfy-cli 1.23.0\n", true},  {"  2.0  ", true},
      {R"({"version":"1.14.0"})", true}, {R"({"version":"1.2"})", false},
      {R"({"other":"1.20"})", false},    {"version unknown", false},
      {"1", false},            {"1.+15", true},
      {"", false},             {"99999999999.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli_version_at_least(c.text, 1, 14), c.passes);
  }
}

TEST_F(ComfyMcpTest, InstallsRunsTheTestRecordsThePortAndRemoves) {
  link_venv();
  use_comfy_mcp_lock(lock_with_cli("  print('comfy-cli 1.23.0')"));
  const ComfyMcpStatus status = install_to_end();
  // The job's error code is added to the message, as the state alone wouldn't tell which step
  // failed.
  ASSERT_EQ(status.state, "on") << status.progress.error.value_or("");
  const ComfyMcpPaths p = comfy_mcp_paths(studio_root);
  EXPECT_EQ(status.mcp_exe, (p.bin / "comfy-mcp").native());
  const ComfySetting setting = load_comfy_setting(*ws);
  EXPECT_TRUE(setting.mcp);
  ASSERT_TRUE(setting.mcp_port);
  // The install picks the port itself, so the test can't name a number; it checks that the
  // setting, the status and the launcher's configuration agree on one.
  EXPECT_EQ(status.port, setting.mcp_port);
  EXPECT_EQ(status.bytes, comfy_mcp_lock()->wheels[0].bytes + comfy_mcp_lock()->wheels[1].bytes);

  const auto shim = shim::read_shim_config(p.bin);
  ASSERT_TRUE(shim);
  EXPECT_EQ(shim->port, *setting.mcp_port);
  EXPECT_EQ(shim->python, portable / "python_embeded" / "bin" / "python");
  EXPECT_EQ(shim->comfy_dir, comfy_dir);
  EXPECT_EQ(shim->entries, comfy_mcp_lock()->entry_points);
  EXPECT_TRUE(fs::is_regular_file(p.bin / "comfy"));
  EXPECT_TRUE(fs::is_regular_file(comfy_dir / ".pelmora-studio-installed"));
  EXPECT_TRUE(fs::is_directory(p.site / "comfy_mcp"));
  EXPECT_EQ(dir.read(p.config_ini.lexically_relative(dir.path())),
            "[DEFAULT]\ndefault_workspace = " + comfy_dir.native() + "\nenable_tracking = False\n");
  EXPECT_FALSE(fs::exists(comfy_dir / "comfy_mcp"));  // nothing written into the ComfyUI beyond the marker
  // Success has no progress state of its own: the job goes back to idle, seen as the last "/", and
  // "on" is worked out by the view.
  EXPECT_EQ(steps_seen(), (std::vector<std::string>{"installing/wheels", "installing/pip", "installing/files",
                                                    "installing/test", "/"}));
  EXPECT_EQ(events_named("image-engine"), 1);

  // A second install finds the wheels at their size and fetches nothing.
  const std::size_t fetched = files.requests().size();
  EXPECT_EQ(install_to_end().state, "on");
  EXPECT_EQ(files.requests().size(), fetched);
  // One of another size is fetched again.
  const Wheel& cli = comfy_mcp_lock()->wheels[0];
  // Five bytes differ from the size in the lock, which is what makes the next install distrust
  // this file.
  dir.write((p.wheels / cli.file).lexically_relative(dir.path()), "short");
  EXPECT_EQ(install_to_end().state, "on");
  // Exactly one request more: the other wheel still has its size and is reused.
  ASSERT_EQ(files.requests().size(), fetched + 1);
  EXPECT_EQ(files.requests().back().path, "/files/" + cli.file);
  EXPECT_EQ(fs::file_size(p.wheels / cli.file), cli.bytes);
  EXPECT_FALSE(fs::exists(p.wheels / (cli.file + ".part")));

  // From here on the steps and the event count belong to the removal alone.
  app.events.clear();
  auto removed = comfy_mcp_remove(app, *ws);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->state, "off");
  EXPECT_EQ(removed->mcp_exe, std::nullopt);
  EXPECT_FALSE(fs::exists(p.root));
  EXPECT_FALSE(load_comfy_setting(*ws).mcp);
  EXPECT_FALSE(load_comfy_setting(*ws).mcp_port);
  EXPECT_EQ(steps_seen(), std::vector<std::string>{"/"});
  EXPECT_EQ(events_named("image-engine"), 1);
}

TEST_F(ComfyMcpTest, FailedInstallsDeleteTheFolderAndSayWhy) {
  link_venv();
  struct Case {
    const char* what;
    std::string body;
    bool no_launcher = false;
    bool bad_digest = false;
    const char* error;
  };
  // This body also prints a good version and exits normally, so the written configuration is the
  // only thing that can make the case fail.
  const std::string touch = "  import os\n  os.makedirs(" + py_text(user_config.parent_path().native()) +
                            ",exist_ok=True)\n  open(" + py_text(user_config.native()) +
                            ",'w').write('x')\n  print('1.23.0')";
  const Case cases[] = {
      {"a version below 1.14", "  print('1.13.2')", false, false, "comfy.mcp_failed"},
      {"a failing exit", "  print('1.23.0'); sys.exit(3)", false, false, "comfy.mcp_failed"},
      {"the person's own configuration written", touch, false, false, "comfy.mcp_failed"},
      {"no launcher beside the studio", "  print('1.23.0')", true, false, "comfy.mcp_shim_missing"},
      {"a wheel of another digest", "  print('1.23.0')", false, true, "localai.digest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the configuration case wrote, so that its file can't influence the cases after
    // it.
    fs::remove_all(user_config.parent_path());
    // Gives the failure something to undo: both the flag and the port have to be gone afterwards,
    // not merely unset from the start.
    store_installed(true, 4242);  // an earlier install's record
    Lock lock = lock_with_cli(c.body);
    // Changed after the wheel was built and served, so the size still matches and only the digest
    // check can stop it.
    if (c.bad_digest) lock.wheels[1].sha256 = std::string(64, 'b');
    use_comfy_mcp_lock(lock);
    // The temporary folder holds no launcher. The path is set in every case, which gives the real
    // one back after the case without it.
    places->program_dir = c.no_launcher ? dir.path() : fs::path(STUDIO_WENDLE).parent_path();
    app.events.clear();
    // install_to_end() also expects the start to succeed, so all these faults, the missing
    // launcher included, have to surface from the running job and not as a refused start.
    const ComfyMcpStatus status = install_to_end();
    EXPECT_EQ(status.state, "failed");
    EXPECT_EQ(status.progress.error, c.error);
    EXPECT_FALSE(fs::exists(studio_root / "comfy-mcp"));
    EXPECT_FALSE(load_comfy_setting(*ws).mcp);
    EXPECT_FALSE(load_comfy_setting(*ws).mcp_port);
    EXPECT_EQ(events_named("image-engine"), 1);
  }
  // "failed" stays until a removal resets it.
  EXPECT_EQ(comfy_mcp_view(*ws).state, "failed");
  ASSERT_TRUE(comfy_mcp_remove(app, *ws).has_value());
  EXPECT_EQ(comfy_mcp_view(*ws).state, "off");
}

TEST_F(ComfyMcpTest, PipRunsOfflineFromTheHashedListWithoutTheStudiosPythonPath) {
  // The fake interpreter journals its starts. Its pip installs nothing, so the launcher refuses
  // the test run afterwards.
  testing_support::FakePython python(nlohmann::json{{"stdout", "1.23.0\n"}});
  const fs::path env = portable / "python_embeded";
  fs::create_directories(env / "bin");
  fs::create_symlink(python.program(), env / "bin" / "python");
  // The file says 3.11.4 and the lock below gets "3.11", so the precheck passes without a real
  // environment.
  dir.write(env.lexically_relative(dir.path()) / "pyvenv.cfg", "version = 3.11.4\n");
  python_version = "3.11";
  use_comfy_mcp_lock(lock_with_cli("  pass"));
  ::setenv("PYTHONPATH", "/somewhere/else", 1);
  // Returns only after the job has ended, which keeps PYTHONPATH set for the whole time pip could
  // inherit it.
  const ComfyMcpStatus status = install_to_end();
  ::unsetenv("PYTHONPATH");
  EXPECT_EQ(status.progress.error, "comfy.mcp_failed");

  const auto runs = python.runs();
  ASSERT_EQ(runs.size(), 1U);
  const ComfyMcpPaths p = comfy_mcp_paths(studio_root);
  // With --no-index and --find-links pip sees only the downloaded wheels, and --require-hashes
  // checks them against the list. Because of --no-deps nothing is added on its own, so the lock
  // has to name every package needed. --target keeps the result out of the ComfyUI's own
  // environment, and -s leaves out the user's site folder.
  const std::vector<std::string> pip = {(env / "bin" / "python").native(), "-s", "-m", "pip", "install", "--no-index",
                                        "--no-deps", "--require-hashes", "--only-binary=:all:",
                                        "--disable-pip-version-check", "--no-cache-dir", "--find-links",
                                        p.wheels.native(), "--target", p.site.native(), "-r", p.requirements.native()};
  EXPECT_EQ(runs[0]["argv"].get<std::vector<std::string>>(), pip);
  EXPECT_EQ(runs[0]["cwd"], p.root.native());
  EXPECT_FALSE(runs[0]["env"].contains("PYTHONPATH"));
  EXPECT_EQ(runs[0]["env"].value("PYTHONNOUSERSITE", ""), "1");
}

TEST_F(ComfyMcpTest, OneInstallAtATimeAndNoRemovalUnderIt) {
  link_venv();
  use_comfy_mcp_lock(lock_with_cli("  print('1.23.0')"));
  // Claims the install without starting a job, so the busy state holds still while the test looks
  // at it and no timing is involved.
  auto claim = claim_comfy_mcp_install(*ws);
  ASSERT_TRUE(claim.has_value());
  EXPECT_TRUE(app.events.empty());  // the claim sends nothing
  EXPECT_EQ(comfy_mcp_view(*ws).state, "installing");
  auto second = comfy_mcp_install(app, *ws);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(code(second.error()), "comfy.mcp_busy");
  // Puts a file in the folder, so that a removal which deleted first and refused later would be
  // noticed.
  dir.write("studio/comfy-mcp/wheels/partial.whl", "x");
  auto removal = comfy_mcp_remove(app, *ws);
  ASSERT_FALSE(removal.has_value());
  EXPECT_EQ(code(removal.error()), "comfy.mcp_busy");
  EXPECT_TRUE(fs::exists(studio_root / "comfy-mcp" / "wheels" / "partial.whl"));
  // No job runs that could end the claim. Without this reset TearDown would wait for it until the
  // time runs out and report a failure.
  reset_comfy_mcp_progress(app);
}

TEST_F(ComfyMcpTest, RemovingWithNothingRecordedLeavesTheFolderAlone) {
  // The setting says no MCP server is installed, so this folder isn't known to be the studio's own
  // and has to survive.
  dir.write("studio/comfy-mcp/bin/shim.json", "{}");
  ASSERT_TRUE(comfy_mcp_remove(app, *ws).has_value());
  EXPECT_TRUE(fs::exists(studio_root / "comfy-mcp" / "bin" / "shim.json"));
  EXPECT_EQ(steps_seen(), std::vector<std::string>{"/"});

  // A "comfy-mcp" that is a link is not followed.
  fs::remove_all(studio_root / "comfy-mcp");
  dir.write("elsewhere/keep.txt", "keep");
  fs::create_directory_symlink(dir / "elsewhere", studio_root / "comfy-mcp");
  // The record makes the removal go on to the folder this time; without it the link would be left
  // alone for the reason tested above.
  store_installed(true, 9000);
  ASSERT_TRUE(comfy_mcp_remove(app, *ws).has_value());
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep.txt"));
  EXPECT_FALSE(load_comfy_setting(*ws).mcp);
}

TEST_F(ComfyMcpTest, RepointingFollowsTheNewFolderOrRemoves) {
  link_venv();
  Lock lock = lock_with_cli("  print('1.23.0')");
  use_comfy_mcp_lock(lock);
  // The install moved to a new version folder with the same Python.
  const fs::path next = studio_root / "comfyui" / "2.0" / "ComfyUI_linux_portable";
  fs::create_directories(next / "ComfyUI");
  // Both version folders link to the same environment, so the interpreter still matches the lock
  // after the move.
  fs::create_directory_symlink(shared_venv() / "venv", next / "python_embeded");
  ComfySetting s = load_comfy_setting(*ws);
  s.comfy_dir = (next / "ComfyUI").native();
  s.mcp = true;
  s.mcp_port = 8555;
  ASSERT_TRUE(save_comfy_setting(*ws, s).has_value());
  repoint_comfy_mcp(*ws);
  // No install ran in this test, so a configuration found here can only have been written by the
  // repointing. It has to name the new folder and keep port 8555, so that clients set up with that
  // port still work.
  const auto shim = shim::read_shim_config(comfy_mcp_paths(studio_root).bin);
  ASSERT_TRUE(shim);
  EXPECT_EQ(shim->comfy_dir, next / "ComfyUI");
  EXPECT_EQ(shim->port, 8555);
  EXPECT_TRUE(fs::exists(next / "ComfyUI" / ".pelmora-studio-installed"));
  EXPECT_TRUE(load_comfy_setting(*ws).mcp);

  // A Python of another version: the install goes.
  lock.python = "3.2";
  use_comfy_mcp_lock(lock);
  // The setting is the same as in the first call and only the lock differs, so the removal can
  // come only from the version check.
  repoint_comfy_mcp(*ws);
  EXPECT_FALSE(fs::exists(comfy_mcp_paths(studio_root).root));
  EXPECT_FALSE(load_comfy_setting(*ws).mcp);
  EXPECT_FALSE(load_comfy_setting(*ws).mcp_port);
}

}  // namespace
}  // namespace studio
