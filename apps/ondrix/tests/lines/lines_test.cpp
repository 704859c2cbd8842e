#include "lines.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
  std::vector<std::string> lines;
};

std::optional<std::string> echo_size(void* context, std::string_view line) {
  static_cast<Seen*>(context)->lines.emplace_back(line.size() > 64 ? "long:" + std::to_string(line.size()) : line);
  if (line == "quiet") return std::nullopt;
  return "got " + std::to_string(line.size());
}

struct Served {
  core::Result<void, ondrix::LoopError> result;
  std::vector<std::string> lines;
  std::string output;
};

// Serves `input` written through a pipe and collects the replies from a temporary file. With a
// `piece` size the input comes through a packet socket instead, so that every read returns exactly
// one piece of that size, however fast the writer is.
Served serve(const std::string& input, std::size_t piece = 0) {
  int fds[2];
  if (piece == 0) {
    EXPECT_EQ(::pipe(fds), 0);
  } else {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    ::shutdown(fds[0], SHUT_WR);
  }
  std::thread writer([fd = fds[1], &input, piece] {
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t size = piece == 0 ? input.size() - at : std::min(piece, input.size() - at);
      const ssize_t n = ::write(fd, input.data() + at, size);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::FILE* out = std::tmpfile();
  Seen seen;
  auto result = ondrix::serve_lines(fds[0], ::fileno(out), &echo_size, &seen);
  ::close(fds[0]);
  writer.join();
  std::string written;
  std::rewind(out);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) written.append(buf, n);
  std::fclose(out);
  return {result, std::move(seen.lines), std::move(written)};
}

TEST(OndrixLines, CutsLinesAndSkipsBlankOnes) {
  const std::string wide_space = "\xE3\x80\x80";  // U+3000
  const std::string nbsp = "\xC2\xA0";
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    std::string output;
  } const cases[] = {
      {"empty input", "", {}, ""},
      {"two lines", "ab\ncde\n", {"ab", "cde"}, "got 2\ngot 3\n"},
      {"carriage returns go", "ab\r\nc\r\n", {"ab", "c"}, "got 2\ngot 1\n"},
      {"last line without a line feed", "ab\ncd", {"ab", "cd"}, "got 2\ngot 2\n"},
      {"blank lines by the Unicode rule", "\n \t\n" + wide_space + nbsp + "\r\nx\n", {"x"}, "got 1\n"},
      {"a zero-width space is not blank", "\xE2\x80\x8B\n", {"\xE2\x80\x8B"}, "got 3\n"},
      {"no reply for a quiet line", "quiet\nx\n", {"quiet", "x"}, "got 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Served run = serve(c.input);
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(OndrixLines, TextThatIsNotUtf8EndsTheLoopAfterTheLinesBeforeIt) {
  const Served run = serve("ok\nbad \xC0\xAF\nlater\n");
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error(), ondrix::LoopError::InvalidText);
  EXPECT_EQ(run.lines, std::vector<std::string>{"ok"});
  EXPECT_EQ(run.output, "got 2\n");
}

TEST(OndrixLines, LinesLongerThanManyReadsAreWholeAndReadInLinearTime) {
  // 64 MiB in one line arrives in 16,384 reads of 4 KiB; each read must cost only its own bytes, not
  // the size of what came before it.
  std::string input(64u << 20, 'a');
  input += "\nshort\n";
  input.append(3u << 20, 'b');  // a long last line without a line feed, after short ones
  const auto begin = std::chrono::steady_clock::now();
  const Served run = serve(input, 4096);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(run.lines, (std::vector<std::string>{"long:" + std::to_string(64u << 20), "short",
                                                 "long:" + std::to_string(3u << 20)}));
  EXPECT_EQ(run.output, "got " + std::to_string(64u << 20) + "\ngot 5\ngot " + std::to_string(3u << 20) + "\n");
  EXPECT_LT(took, std::chrono::seconds(4));
}

}  // namespace
