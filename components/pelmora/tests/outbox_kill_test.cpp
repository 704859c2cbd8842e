// A send killed with SIGKILL at every request and moment leaves the stage committed before, and
// fresh runs carry it on to "checked" with one asset per picture and one work.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "outbox_fixture.hpp"
#include "testing/tree_path.hpp"

extern char** environ;

namespace {

using namespace pelmora;
using namespace std::chrono_literals;
using testing_support::CloudFault;
using testing_support::HoldGate;

constexpr auto kWait = 60s;  // generous: a loaded CI machine must never make a step look lost
const std::string kDriveChild = testing_support::tree_path(OUTBOX_DRIVE_CHILD).string();

class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kDriveChild.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !status_) kill_now();
  }
  bool running() {
    if (status_) return false;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) status_ = st;
    return r == 0;
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  // The exit code, or -1 when the child did not exit by itself.
  int wait() {
    if (!status_) {
      int st = 0;
      waitpid(pid_, &st, 0);
      status_ = st;
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The moments at which a request is stopped and its child killed.
enum class Moment { BeforeChange, AnswerHeld, SaveWaiting };

class OutboxKillTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }

  std::vector<std::string> args(const std::string& origin, const std::string& post, const std::string& action) {
    std::vector<std::string> a{kDriveChild, (dir / "ws").string(), origin, "tok-1", post, action,
                               (dir / "payload.json").string(), (dir / "main.jpg").string()};
    for (std::size_t k = 0; k < pics.slides.size(); ++k) a.push_back((dir / ("slide" + std::to_string(k))).string());
    return a;
  }

  testing_support::TempDir dir{"pelmora-kill"};
  workspace::Workspace ws = outbox_test::open_workspace(dir / "ws");
  outbox_test::Pictures pics = outbox_test::pictures(2, "kill");
};

// The request's path, how many earlier requests go to the same path, and what the row must hold
// while it is held: stage, slides uploaded and revision.
struct Request {
  const char* name;
  const char* path;
  int earlier;
  const char* stage;
  std::size_t more;
  std::uint64_t revision;
};

TEST_F(OutboxKillTest, KillNineAtEveryStepResumesWithOneWork) {
  ASSERT_TRUE(std::filesystem::exists(kDriveChild));
  write("main.jpg", pics.main);
  for (std::size_t k = 0; k < pics.slides.size(); ++k) write("slide" + std::to_string(k), pics.slides[k]);
  write("payload.json", pjson::to_text(outbox_test::payload_of(pics)));

  const std::string base = "/api/t/t1/workspace/v1/";
  const Request requests[] = {
      {"main picture", "assets", 0, "upload_unknown", 0, 2},
      {"slide 0", "assets", 1, "more_unknown", 0, 4},
      {"slide 1", "assets", 2, "more_unknown", 1, 6},
      {"work", "works", 0, "work_unknown", 2, 9},
      {"pre-flight", "drafts/preflight", 0, "draft_saved", 2, 10},
  };
  for (const auto& req : requests) {
    for (const Moment moment : {Moment::BeforeChange, Moment::AnswerHeld, Moment::SaveWaiting}) {
      SCOPED_TRACE(std::string(req.name) + ", moment " + std::to_string(static_cast<int>(moment)));
      testing_support::FakeCloud cloud;
      testing_support::FakeOutbox fake(cloud);
      cloud.add_token("tok-1", "user-1");
      const std::string post = outbox_test::new_post(ws);

      // Earlier requests to the same path pass; the next one stops at the gate.
      CloudFault pass;
      pass.kind = CloudFault::Kind::Delay;
      if (req.earlier > 0) cloud.add_fault(base + req.path, pass, req.earlier);
      auto gate = std::make_shared<HoldGate>();
      CloudFault hold;
      hold.kind = CloudFault::Kind::Hold;
      hold.gate = gate;
      hold.after_change = moment != Moment::BeforeChange;
      cloud.add_fault(base + req.path, hold, 1);

      Child child(args(cloud.origin(), post, "send"));
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(gate->wait_held(kWait)) << "the child exited with " << child.wait();
      const std::optional<OutboxRow> held = **read_outbox_row(ws, post);
      ASSERT_TRUE(held);
      EXPECT_EQ(stage_name(held->body.stage), req.stage);
      EXPECT_EQ(held->revision, req.revision);
      std::visit(
          [&](const auto& s) {
            if constexpr (requires { s.more; }) {
              EXPECT_EQ(s.more.size(), req.more);
            }
          },
          held->body.stage);

      if (moment == Moment::SaveWaiting) {
        // The answer goes out while another connection holds the write lock: the child's next save waits.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "ws" / "studio.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        gate->release();
        ASSERT_TRUE(gate->wait_sent(kWait));
        std::this_thread::sleep_for(300ms);  // the child reads the answer and reaches its save
        EXPECT_TRUE(child.running());        // still waiting: the busy time-out is 5 s
        child.kill_now();
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
      } else {
        child.kill_now();
        gate->drop();
      }

      const OutboxRow after = **read_outbox_row(ws, post);
      EXPECT_EQ(after.body, held->body);
      EXPECT_EQ(after.revision, held->revision);

      // Fresh children carry the send on: "send", and "retry" when the service holds no result.
      std::string action = "send";
      int runs = 0;
      int code = -1;
      for (; runs < 6; ++runs) {
        Child next(args(cloud.origin(), post, action));
        code = next.wait();
        if (code == 0) break;
        ASSERT_EQ(code, 64 + 5) << "after " << runs << " runs";
        action = "retry";
      }
      ASSERT_EQ(code, 0);
      const OutboxRow done = **read_outbox_row(ws, post);
      ASSERT_EQ(stage_name(done.body.stage), "checked");

      const auto assets = fake.assets();
      ASSERT_EQ(assets.size(), 3u);
      std::set<std::string> digests;
      for (const auto& a : assets) digests.insert(a.sha256);
      EXPECT_EQ(digests, (std::set<std::string>{core::sha256_hex(pics.main), core::sha256_hex(pics.slides[0]),
                                                core::sha256_hex(pics.slides[1])}));
      EXPECT_EQ(fake.works().size(), 1u);
      const std::set<std::string> upload_ids{done.body.upload_operation, done.body.more_operations[0],
                                             done.body.more_operations[1]};
      for (const auto& id : fake.operations_seen("assets")) EXPECT_TRUE(upload_ids.count(id)) << id;
      for (const auto& id : fake.operations_seen("works")) EXPECT_EQ(id, done.body.work_operation);
      EXPECT_EQ(upload_ids.size(), 3u);
    }
  }
}

}  // namespace
