#include "lumara/engine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/text.hpp"
#include "fixture.hpp"
#include "media/codec.hpp"

namespace {

using namespace lumara_test;
using lumara::EngineError;
using K = EngineError::Kind;
namespace fs = std::filesystem;

TEST(EngineVersion, Reading) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"lumara-cli 0.8.2", "0.8.2"},
      {"lumara-cli 0.8.2 (x64)", "0.8.2"},
      {"  lumara-cli\t0.8.2\r\n", "0.8.2"},
      {"lumara-cli 0.8.10", "0.8.10"},
      {"lumara-cli 0.9.0\nbuilt yesterday", "0.9.0"},
      {"lumara-cli version 0.8.2", std::nullopt},
      {"lumara-cli 0.8", std::nullopt},
      {"lumara-cli 0.8.2.1", std::nullopt},
      {"lumara-cli 0..2", std::nullopt},
      {"lumara-cli 0.8.x", std::nullopt},
      {"Lumara-cli 0.8.2", std::nullopt},
      {"lumara 0.8.2", std::nullopt},
      {"lumara-cli", std::nullopt},
      {"", std::nullopt},
      {"lumara-cli \xff 0.8.2", std::nullopt},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(lumara::parse_engine_version(text), want) << text;
}

TEST(EngineVersion, ReadingTheDrawingVersion) {
  const std::pair<const char*, std::optional<std::uint32_t>> rows[] = {
      {"lumara-cli 0.8.2 (drawing 1)", 1u},
      {"  lumara-cli\t0.8.2  (drawing 27)\r\n", 27u},
      {"lumara-cli 0.8.2 (x64) (drawing 3)", 3u},
      {"lumara-cli 0.8.2", std::nullopt},
      {"lumara-cli 0.8.2 (drawing)", std::nullopt},
      {"lumara-cli 0.8.2 (drawing 3", std::nullopt},
      {"lumara-cli 0.8.2 (drawing x)", std::nullopt},
      {"lumara-cli 0.8.2 (drawing -1)", std::nullopt},
      {"lumara-cli 0.8.2 (drawing 12345678901)", std::nullopt},
      {"lumara-cli (drawing 1)", std::nullopt},  // no version: no engine
      {"lumara 0.8.2 (drawing 1)", std::nullopt},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(lumara::parse_engine_drawing(text), want) << text;
}

TEST(EngineLocating, CandidatesInOrderWithoutRelativePathEntries) {
  lumara::EngineSearch s;
  s.explicit_path = "/x/lumara-cli";
  s.workspace_root = "/home/p/.local/share/PelmoraStudio";
  s.path_list = "/usr/bin::bin:./tools:/opt/b/";
  const std::vector<fs::path> want = {"/x/lumara-cli", "/home/p/.local/share/PelmoraStudio/tools/lumara/lumara-cli",
                                      "/opt/lumara/lumara-cli", "/usr/bin/lumara-cli", "/opt/b/lumara-cli"};
  EXPECT_EQ(lumara::engine_candidates(s), want);
  EXPECT_EQ(lumara::engine_candidates(lumara::EngineSearch{}), std::vector<fs::path>{"/opt/lumara/lumara-cli"});
}

TEST(EngineLocating, VersionTexts) {
  struct Row {
    const char* output;
    std::optional<K> error;
    const char* found;
  };
  const Row rows[] = {
      {"lumara-cli 0.8.2\r\n", std::nullopt, ""},
      {"lumara-cli 0.9.0\n", K::VersionMismatch, "0.9.0"},
      {"lumara-cli 0.8.10", K::VersionMismatch, "0.8.10"},
      {"LUMARA-CLI 0.8.2", K::Missing, ""},
      {"lumara-cli version 0.8.2", K::Missing, ""},
  };
  for (const auto& r : rows) {
    testing_support::FakeLumara fake(json{{"version", r.output}});
    lumara::EngineSearch s;
    s.fixed_path = "/nonexistent/lumara-cli";
    s.explicit_path = fake.program();
    const auto got = lumara::locate_engine(s, short_limits());
    if (!r.error) {
      ASSERT_TRUE(got) << r.output;
      EXPECT_EQ(*got, (lumara::EngineLocation{fake.program(), "0.8.2"}));
      continue;
    }
    ASSERT_FALSE(got) << r.output;
    EXPECT_EQ(got.error().kind, *r.error) << r.output;
    EXPECT_EQ(got.error().text, r.found);
    if (*r.error == K::VersionMismatch) {
      EXPECT_EQ(got.error().required, "0.8.2");
    }
  }
}

TEST(EngineLocating, PlacesInOrderAndOnlyTheFirstCandidateTried) {
  testing_support::FakeLumara good, old(json{{"version", "lumara-cli 0.7.0"}});
  testing_support::TempDir ws("pelmora-ws");
  lumara::EngineSearch s;
  s.fixed_path = "/nonexistent/lumara-cli";
  s.explicit_path = ws.path();  // a folder: passed over
  s.workspace_root = ws.path();
  s.path_list = good.dir().string();
  // Nothing in the workspace: found on PATH.
  auto got = lumara::locate_engine(s, short_limits());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, good.program());
  // The workspace's copy comes first, and its wrong version ends the search.
  fs::create_directories(ws / "tools/lumara");
  fs::copy_file(old.program(), ws / "tools/lumara/lumara-cli");
  // (the copy reads the scenario beside itself)
  ws.write("tools/lumara/scenario.json", R"({"version":"lumara-cli 0.7.0"})");
  got = lumara::locate_engine(s, short_limits());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EngineError::version_mismatch("0.7.0", "0.8.2"));
  EXPECT_EQ(good.starts("--version"), 1u);

  // Nowhere at all.
  lumara::EngineSearch none;
  none.fixed_path = "/nonexistent/lumara-cli";
  none.path_list = "/nonexistent-a:/nonexistent-b";
  EXPECT_EQ(lumara::locate_engine(none, short_limits()).error(), EngineError::missing());
}

TEST(EngineLocating, VersionRunFailuresPassUnchanged) {
  testing_support::FakeLumara fake(json{{"oneshot", json::array({json{{"command", "--version"}, {"hang", true}}})}});
  lumara::EngineSearch s;
  s.explicit_path = fake.program();
  auto limits = short_limits();
  limits.version_check = 300ms;
  // The time-out (not the hang's end, which never comes) ends the run.
  EXPECT_EQ(lumara::locate_engine(s, limits).error(), EngineError::timeout());
  ASSERT_EQ(fake.pids().size(), 1u);
  EXPECT_TRUE(process_gone(fake.pids()[0]));

  // A run that ends at once, given room for a slow start on a busy machine: its failure, not a
  // time-out, is the answer.
  fake.set_scenario(json{{"oneshot", json::array({json{{"command", "--version"}, {"exit", 1}}})}});
  limits.version_check = 30s;
  EXPECT_EQ(lumara::locate_engine(s, limits).error(), EngineError::rejected("non-zero exit"));
}

// A caller that locates the engine for every item of a run checks each engine file once: the same
// file again is not run; a file touched, or replaced at its path, is checked again; a check that
// failed is not remembered; without the caller's asking, every locate runs the file.
TEST(EngineLocating, ACheckedFileIsCheckedAgainOnlyOnceItChanges) {
  testing_support::FakeLumara fake;
  // A file of its own, not a link to the program every fake of every test shares (whose change
  // time moves as links to it come and go).
  const fs::path copy = fake.dir() / "lumara-cli.new";
  const auto replace_by_copy = [&] {
    fs::copy_file(fake.program(), copy);
    fs::rename(copy, fake.program());
  };
  replace_by_copy();
  lumara::EngineSearch s;
  s.fixed_path = "/nonexistent/lumara-cli";
  s.explicit_path = fake.program();
  s.reuse_checked_version = true;
  const lumara::EngineLocation found{fake.program(), "0.8.2"};
  EXPECT_EQ(lumara::locate_engine(s, short_limits()), found);
  EXPECT_EQ(lumara::locate_engine(s, short_limits()), found);
  EXPECT_EQ(fake.starts("--version"), 1u);

  // Touched: its times of change are others.
  fs::last_write_time(fake.program(), fs::last_write_time(fake.program()) + std::chrono::seconds(1));
  EXPECT_EQ(lumara::locate_engine(s, short_limits()), found);
  EXPECT_EQ(fake.starts("--version"), 2u);

  // Replaced by a copy of itself under the same name: another file.
  replace_by_copy();
  EXPECT_EQ(lumara::locate_engine(s, short_limits()), found);
  EXPECT_EQ(fake.starts("--version"), 3u);

  // Without the caller's asking, the file runs every time.
  lumara::EngineSearch every = s;
  every.reuse_checked_version = false;
  EXPECT_EQ(lumara::locate_engine(every, short_limits()), found);
  EXPECT_EQ(fake.starts("--version"), 4u);

  // A wrong version is not remembered: once the file answers well, it passes.
  testing_support::FakeLumara old(json{{"version", "lumara-cli 0.7.0"}});
  fs::copy_file(old.program(), old.dir() / "lumara-cli.new");
  fs::rename(old.dir() / "lumara-cli.new", old.program());
  lumara::EngineSearch other = s;
  other.explicit_path = old.program();
  EXPECT_EQ(lumara::locate_engine(other, short_limits()).error(), EngineError::version_mismatch("0.7.0", "0.8.2"));
  old.set_scenario(json{{"version", "lumara-cli 0.8.2 (drawing 4)"}});
  EXPECT_EQ(lumara::locate_engine(other, short_limits()), (lumara::EngineLocation{old.program(), "0.8.2", 4u}));
  // The file checked before tells the same drawing version without being run again.
  EXPECT_EQ(lumara::locate_engine(other, short_limits()), (lumara::EngineLocation{old.program(), "0.8.2", 4u}));
  EXPECT_EQ(old.starts("--version"), 2u);
}

// One-shot runs of the fake with a scenario rule for "info".
lumara::EngineResult<std::string> run_info(World& w, const json& rule, std::chrono::milliseconds limit = 5000ms) {
  json r = rule;
  r["command"] = "info";
  w.fake.set_scenario(json{{"oneshot", json::array({r})}});
  return lumara::run_engine_once(lumara::EngineCommand{w.fake.program(), {"info", "doc.psd"}, w.root.path()}, limit);
}

TEST(OneShotRun, ExitCodesAndReasons) {
  World w;
  struct Row {
    json rule;
    const char* reason;
  };
  const Row rows[] = {
      {json{{"stderr", "warning: a\nerror: b\n\n"}, {"exit", 3}}, "error: b"},
      {json{{"stderr", "warning: a\r\n  error: c  \r\n \r\n"}, {"exit", 2}}, "error: c"},
      {json{{"exit", 1}}, "non-zero exit"},
      {json{{"stderr", "\n \t\n"}, {"exit", 1}}, "non-zero exit"},
  };
  for (const auto& r : rows) EXPECT_EQ(run_info(w, r.rule).error(), EngineError::rejected(r.reason)) << r.rule;
  // Of megabytes on standard error only the last 64 KiB are kept.
  const auto flood = run_info(w, json{{"stderr", "error: first\n"}, {"stderr_mib", 2}, {"exit", 1}});
  EXPECT_EQ(flood.error(), EngineError::rejected(std::string(64 << 10, 'e')));
  // Exit 0 gives standard output whatever standard error held.
  const auto out = run_info(w, json{{"stdout", "{\"x\":1}"}, {"stderr", "error: ignored\n"}, {"exit", 0}});
  EXPECT_EQ(out.value(), "{\"x\":1}");
}

// A run that ends by a signal is a crash, not a refusal of the file: a script in front of the fake
// engine ends itself as the out-of-memory killer or a crash would end it, after what the engine
// writes before its end. An exit with the code a shell gives a killed child is still an exit.
TEST(OneShotRun, AnEndBySignalIsACrash) {
  World w;
  struct Row {
    const char* end;  // the script's last line
    EngineError want;
  };
  const Row rows[] = {
      {"kill -KILL $$", EngineError::crashed()},
      {"kill -SEGV $$", EngineError::crashed()},
      {"kill -TERM $$", EngineError::crashed()},
      {"exit 137", EngineError::rejected("error: half-way")},
  };
  for (const auto& r : rows) {
    const fs::path front = w.fake.dir() / "front";
    {
      std::ofstream script(front);
      script << "#!/bin/sh\necho '{\"width\":1' ; echo 'error: half-way' >&2\n" << r.end << "\n";
    }
    fs::permissions(front, fs::perms::owner_all);
    const auto got = lumara::run_engine_once(lumara::EngineCommand{front, {"info", "doc.psd"}, w.root.path()}, 5000ms);
    ASSERT_FALSE(got) << r.end;
    EXPECT_EQ(got.error(), r.want) << r.end;
    EXPECT_EQ(got.error().code(), r.want == EngineError::crashed() ? "engine.crashed" : "engine.rejected") << r.end;
  }
}

TEST(OneShotRun, FloodsTimeoutsAndStartFailures) {
  World w;
  // Megabytes on both pipes neither block the child nor get lost.
  const auto big = run_info(w, json{{"stdout_mib", 3}, {"stderr_mib", 5}, {"exit", 0}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), std::size_t{3} << 20);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_info(w, json{{"hang", true}}, 300ms).error(), EngineError::timeout());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(process_gone(w.fake.pids().back()));

  // Output beyond 64 MiB is refused and the child killed.
  const auto over = run_info(w, json{{"stdout_mib", 65}, {"hang", true}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, K::Protocol);
  EXPECT_TRUE(process_gone(w.fake.pids().back()));

  const auto missing = lumara::run_engine_once(lumara::EngineCommand{"/nonexistent/lumara-cli", {"info"}, {}}, 1000ms);
  EXPECT_EQ(missing.error(), EngineError::start("no such file or directory"));
}

TEST(EnginePaths, Extensions) {
  struct Row {
    const char* path;
    const char* ext;
    const char* want;  // the normal form, or the error code
  };
  const Row rows[] = {
      {"doc.PSD", "psd", "doc.PSD"},
      {"a\\b.Psd", "psd", "a/b.Psd"},
      {"doc.psb", "psd", "path.invalid_character"},
      {".psd", "psd", "path.invalid_character"},
      {"doc", "psd", "path.invalid_character"},
      {"out.png", "png", "out.png"},
      {"out.jpg", "png", "engine.output_format"},
      {"png", "png", "engine.output_format"},
      {"../x.psd", "psd", "path.traversal"},
      {"/x.psd", "psd", "path.not_relative"},
  };
  for (const auto& r : rows) {
    const auto got = lumara::check_engine_path(r.path, r.ext);
    EXPECT_EQ(got ? *got : std::string(got.error().code()), r.want) << r.path;
  }
  EXPECT_EQ(lumara::path_argument("--out.psd"), "./--out.psd");
  EXPECT_EQ(lumara::path_argument("work/-a.psd"), "work/-a.psd");
}

TEST(InspectPsd, ReadsTheTreeInTheRootFolder) {
  World w;
  const auto doc = lumara::inspect_psd(w.settings, w.root.path(), "doc.psd");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->width, 1080u);
  EXPECT_EQ(doc->mode, "RGB");
  ASSERT_EQ(doc->layers.size(), 5u);
  EXPECT_EQ(doc->layers[0].id, 1u);
  EXPECT_EQ(doc->layers[0].text->font, "Vazir");
  EXPECT_EQ(doc->layers[3].bounds, (std::array<std::int64_t, 4>{500, 200, 400, 300}));
  const auto starts = w.fake.journal();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], json({"info", "doc.psd", "--compact"}));
  EXPECT_EQ(fs::path(starts[0]["cwd"].get<std::string>()), fs::canonical(w.root.path()));

  // A name that looks like an option is passed as a path.
  w.root.write("--compact.psd", testing_support::fake_psd(10, 10, kTree));
  ASSERT_TRUE(lumara::inspect_psd(w.settings, w.root.path(), "--compact.psd"));
  EXPECT_EQ(w.fake.journal().back()["args"][1], "./--compact.psd");
}

TEST(InspectPsd, RefusalsBeforeTheEngineAndUnreadableOutput) {
  World w;
  w.root.write("doc.psb", testing_support::fake_psd(10, 10, kTree, 2));
  w.root.write("DOC2.PSD", testing_support::fake_psd(10, 10, kTree));
  EXPECT_EQ(lumara::inspect_psd(w.settings, w.root.path(), "doc.psb").error().code(), "path.invalid_character");
  EXPECT_EQ(lumara::inspect_psd(w.settings, w.root.path(), "none.psd").error().code(), "path.not_found");
  EXPECT_EQ(w.fake.starts("info"), 0u);
  EXPECT_TRUE(lumara::inspect_psd(w.settings, w.root.path(), "DOC2.PSD"));

  w.fake.set_scenario(json{{"oneshot", json::array({json{{"command", "info"}, {"stdout", "{\"width\":1}"}, {"exit", 0}}})}});
  const auto bad = lumara::inspect_psd(w.settings, w.root.path(), "doc.psd");
  EXPECT_EQ(bad.error(), EngineError::protocol("missing field `height` at line 1 column 11"));
}

// A caller that checked a document's bytes is told the tree the same engine file gave for those
// bytes before, without a run; other bytes, or the engine file touched since, run the engine again,
// and the path is still checked.
TEST(InspectPsd, ATreeKnownForTheSameBytesAndEngineIsNotAskedAgain) {
  World w;
  const fs::path own = w.fake.dir() / "lumara-cli.own";
  fs::copy_file(w.fake.program(), own);
  fs::rename(own, w.fake.program());
  const std::string digest(64, 'a');
  const auto first = lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", digest);
  ASSERT_TRUE(first) << first.error().message();
  const auto again = lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", digest);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(w.fake.starts("info"), 1u);

  EXPECT_EQ(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "gone.psd", digest).error().code(),
            "path.not_found");
  ASSERT_TRUE(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", std::string(64, 'b')));
  ASSERT_TRUE(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", ""));
  EXPECT_EQ(w.fake.starts("info"), 3u);

  fs::last_write_time(w.fake.program(), fs::last_write_time(w.fake.program()) + std::chrono::seconds(1));
  ASSERT_TRUE(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", digest));
  EXPECT_EQ(w.fake.starts("info"), 4u);

  // A refusal is not kept.
  w.fake.set_scenario(json{{"oneshot", json::array({json{{"command", "info"}, {"stdout", "{}"}, {"exit", 0}}})}});
  const std::string other(64, 'c');
  EXPECT_FALSE(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", other));
  w.fake.set_scenario(json::object());
  EXPECT_TRUE(lumara::inspect_psd_of_digest(w.settings, w.root.path(), "doc.psd", other));
  EXPECT_EQ(w.fake.starts("info"), 6u);
}

TEST(SmartObjects, PlacesPicturesAndWritesTheOutput) {
  World w;
  media::Image red(4, 4, 3);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) red.at(x, y)[0] = 200;
  const std::string png = *media::encode_png(red);
  w.root.write("inputs/p.png", png);

  ASSERT_TRUE(lumara::replace_smart_object(w.settings, w.root.path(), "doc.psd", 6, "inputs/p.png", "work/a.psd"));
  EXPECT_EQ(w.fake.journal().back()["args"],
            json({"run", "doc.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                  R"({"layer":6,"path":"inputs/p.png"})", "--out", "work/a.psd"}));
  auto out = testing_support::read_fake_psd(w.root.read("work/a.psd"));
  ASSERT_TRUE(out);
  auto tree = json::parse(out->tree_json);
  EXPECT_EQ(tree["layers"][3]["placed"], core::sha256_hex(png));
  EXPECT_EQ(tree["layers"][3]["placedColor"], "#c80000");

  ASSERT_TRUE(lumara::replace_smart_object_converting(w.settings, w.root.path(), "work/a.psd", 5, "inputs/p.png",
                                                      "work/b.psd"));
  EXPECT_EQ(w.fake.journal().back()["args"],
            json({"run", "work/a.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", R"({"layer":5})",
                  "--cmd", "layer.smartObjects.replaceContents", "--params", R"({"path":"inputs/p.png"})", "--out",
                  "work/b.psd"}));
  const auto b = lumara::inspect_psd(w.settings, w.root.path(), "work/b.psd");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->layers[2].kind, "Smart Object");

  // The engine's refusal: a pixel layer given to the plain replacement.
  EXPECT_EQ(lumara::replace_smart_object(w.settings, w.root.path(), "doc.psd", 5, "inputs/p.png", "work/c.psd").error(),
            EngineError::rejected("error: not a smart object"));
}

TEST(SmartObjects, ChecksInOrderBeforeAnyRun) {
  World w;
  w.root.write("inputs/p.png", "png");
  struct Row {
    const char* source;
    const char* picture;
    const char* output;
    const char* code;
  };
  const Row rows[] = {
      {"missing.psd", "inputs/p.png", "out.png", "path.invalid_character"},  // before any file is looked at
      {"doc.psb", "inputs/p.png", "out.psd", "path.invalid_character"},
      {"doc.psd", "../p.png", "out.psd", "path.traversal"},
      {"missing.psd", "inputs/missing.png", "out.psd", "path.not_found"},
      {"doc.psd", "inputs/missing.png", "out.psd", "path.not_found"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lumara::replace_smart_object(w.settings, w.root.path(), r.source, 6, r.picture, r.output).error().code(),
              r.code)
        << r.source << " " << r.picture << " " << r.output;
  }
  EXPECT_EQ(w.fake.starts("run"), 0u);
  // The output's folder cannot be made: a file stands in its way.
  w.root.write("work", "a file");
  EXPECT_EQ(lumara::replace_smart_object(w.settings, w.root.path(), "doc.psd", 6, "inputs/p.png", "work/x.psd").error().kind,
            K::Io);
}

}  // namespace
