/*
 * Checks how relative paths are validated and how files are then reached beneath a root folder
 * without following symbolic links. The first tests work on strings and error texts alone. The
 * rest use the OnDisk fixture, which builds a fresh tree with a root, a folder outside it and
 * links leading between them, so that a followed link would show as a read or a write in the wrong
 * place. Path functions that take a root are compared with core::Folder, whose open handle keeps
 * pointing at the same folder while names change around it.
 */
#include "core/safe_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

namespace {

using core::PathError;
using K = PathError::Kind;
namespace fs = std::filesystem;

// Makes an error that carries a kind and no detail, enough for the kinds whose code and message
// are fixed.
PathError err(K k) { return PathError{k, {}}; }

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// One row of the rules table: an input and either the error kind expected or the accepted form.
struct Case {
  std::string input;
  std::optional<K> error;     // none: accepted
  // Left empty when the accepted path equals the input. It is filled in for backslashes, which
  // come back as forward slashes.
  std::string normal = {};    // the safe form when it differs from the input
};

TEST(ValidateRelativePath, Rules) {
  // Two bytes a letter tell characters from bytes: 1024 of them make 2048 bytes and pass, while
  // 1025 are refused just as 1025 plain letters are.
  const std::string be = "\xD8\xA8";  // a Persian letter, two bytes
  // Where a path breaks several rules, the row fixes which one is reported. Components are judged
  // from the left, so "a/../nul" is Traversal but "nul/.." is ReservedName. Within a component a
  // trailing space comes before a reserved name, as "nul " shows. A colon after a single leading
  // character reads as a drive prefix and gives NotRelative, even when that character takes two
  // bytes; a later colon, as in "ab:c", is an InvalidCharacter.
  const Case cases[] = {
      {"", K::Empty},
      {repeat(be, 1024), std::nullopt},
      {repeat(be, 1025), K::TooLong},
      {repeat("a", 1025), K::TooLong},
      {"a\\b\\c.png", std::nullopt, "a/b/c.png"},
      {"Photos/ a.PNG", std::nullopt},
      {"/a", K::NotRelative},
      {"\\a", K::NotRelative},
      {"\\\\server\\share\\x", K::NotRelative},
      {"\\\\?\\C:\\x", K::NotRelative},
      {"~", K::NotRelative},
      {"~/x", K::NotRelative},
      {"C:", K::NotRelative},
      {"c:x", K::NotRelative},
      {"1:x", K::NotRelative},
      {"::", K::NotRelative},
      {be + ":x", K::NotRelative},
      {"a/~b", std::nullopt},
      {"a~", std::nullopt},
      {"a//b", K::NotRelative},
      {"a/", K::NotRelative},
      {"a\\", K::NotRelative},
      {".", K::Traversal},
      {"..", K::Traversal},
      {"./a", K::Traversal},
      {"a/./b", K::Traversal},
      {"a/..", K::Traversal},
      {"...", K::TrailingDotOrSpace},
      {"a/b.", K::TrailingDotOrSpace},
      {"a ", K::TrailingDotOrSpace},
      {".hidden", std::nullopt},
      {"...a", std::nullopt},
      {"a.b.c", std::nullopt},
      {"a:b", K::NotRelative},
      {"ab:c", K::InvalidCharacter},
      {"a/b:stream", K::InvalidCharacter},
      {"x?y", K::InvalidCharacter},
      {"x|y", K::InvalidCharacter},
      {"x\"y", K::InvalidCharacter},
      {"x*y", K::InvalidCharacter},
      {"x<y>", K::InvalidCharacter},
      {"x\ty", K::InvalidCharacter},
      {"x\x7Fy", K::InvalidCharacter},
      {"x\xC2\x85y", K::InvalidCharacter},
      {"x\xC2\xA0y", std::nullopt},
      {"x\xE2\x80\x8By", std::nullopt},
      {"x\xFFy", K::InvalidCharacter},
      {"x\xC0\xAFy", K::InvalidCharacter},
      {"nul", K::ReservedName},
      {"NUL.txt", K::ReservedName},
      {"con.tar.gz", K::ReservedName},
      {"Con.tar.gz", K::ReservedName},
      {"CONIN$.log", K::ReservedName},
      {"com9", K::ReservedName},
      {"COM\xC2\xB9.txt", K::ReservedName},
      {"lpt\xC2\xB3", K::ReservedName},
      {"lpt\xC2\xB3.png", K::ReservedName},
      {"aux .json", K::ReservedName},
      {"nul ", K::TrailingDotOrSpace},
      {"nul\xC2\xA0", K::ReservedName},
      {"dir/nul\xE3\x80\x80.txt", K::ReservedName},
      {"com0", std::nullopt},
      {"lpt10", std::nullopt},
      {"com10", std::nullopt},
      {"connect", std::nullopt},
      {"xcon", std::nullopt},
      {"nul_1", std::nullopt},
      {"a/../nul", K::Traversal},
      {"nul/..", K::ReservedName},
      {"a*b/..", K::InvalidCharacter},
      {"/..", K::NotRelative},
  };
  for (const auto& c : cases) {
    const auto r = core::validate_relative_path(c.input);
    if (c.error) {
      // Fatal, because error() is read next and a result that succeeded has none.
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().kind, *c.error) << c.input << " gave " << r.error().code();
    } else {
      ASSERT_TRUE(r) << c.input << " gave " << r.error().code();
      EXPECT_EQ(*r, c.normal.empty() ? c.input : c.normal);
    }
  }
}

TEST(PathErrorText, CodesAndDisplay) {
  EXPECT_EQ(err(K::Empty).code(), "path.empty");
  EXPECT_EQ(err(K::TrailingDotOrSpace).code(), "path.trailing_dot_or_space");
  EXPECT_EQ(err(K::ReparsePoint).message(), "the path passes through a symbolic link");
  EXPECT_EQ(err(K::NotRelative).message(),
            "absolute paths, drive letters and device or stream prefixes are not allowed");
  // A system error becomes the kind Io, and the message ends with the reason in lower case,
  // without the path.
  const PathError io = PathError::from_errno(EACCES);
  EXPECT_EQ(io.code(), "path.io");
  EXPECT_EQ(io.message(), "the path could not be checked: permission denied");
}

// A folder with a file, a sub-folder, links to both and a FIFO.
class OnDisk : public ::testing::Test {
 protected:
  // Declared before root and outside because members are initialised in that order and both are
  // built from its path.
  testing_support::TempDir tmp{"pelmora-safe-path"};
  fs::path root = tmp.path() / "root";
  fs::path outside = tmp.path() / "outside";

  void SetUp() override {
    fs::create_directories(root / "real");
    fs::create_directories(outside);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // test reads the file.
    std::ofstream(root / "real" / "f.png") << "png";
    std::ofstream(outside / "secret.txt") << "secret";
    // Leads out of the root: reading linked/secret.txt would succeed if links were followed.
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(root / "real" / "f.png", root / "real" / "link.png");
    // A FIFO with no writer blocks an ordinary open for reading, so a test that opens it would
    // hang rather than fail if the code waited for one. A failed assertion here keeps the test
    // body from running.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  }
};

// Runs the same relative paths through joining and opening, which differ in what they demand.
// Joining accepts a path that does not exist yet, such as new/dir/out.png, so it can name a file
// to be created; opening needs a regular file at the end. Both refuse a link anywhere below the
// root.
TEST_F(OnDisk, PathChecks) {
  struct Row {
    const char* rel;
    // No kind means that the call is expected to succeed; the same holds for open.
    std::optional<K> join;  // join_under_root
    std::optional<K> open;  // open_file_under_root
  };
  // Short enough for the 1024-character rule, yet one over the 255 bytes that common Linux file
  // systems allow for a name, so the failure comes from the system call.
  const std::string long_name(256, 'a');
  const Row rows[] = {
      {"real/f.png", std::nullopt, std::nullopt},
      {"new/dir/out.png", std::nullopt, K::NotFound},
      {"real/f.png/x", std::nullopt, K::NotFound},
      {"real", std::nullopt, K::NotAFile},
      {"pipe", std::nullopt, K::NotAFile},
      {"linked/secret.txt", K::ReparsePoint, K::ReparsePoint},
      {"real/link.png", K::ReparsePoint, K::ReparsePoint},
  };
  for (const auto& r : rows) {
    const auto j = core::join_under_root(root, r.rel);
    if (r.join) {
      ASSERT_FALSE(j) << r.rel;
      EXPECT_EQ(j.error().kind, *r.join) << r.rel;
    } else {
      ASSERT_TRUE(j) << r.rel << " " << j.error().code();
      // The joined path keeps the root as it was given, with the relative part appended.
      EXPECT_EQ(*j, root / r.rel);
    }
    const auto o = core::open_file_under_root(root, r.rel);
    if (r.open) {
      ASSERT_FALSE(o) << r.rel;
      EXPECT_EQ(o.error().kind, *r.open) << r.rel << " " << o.error().code();
    } else {
      EXPECT_TRUE(o) << r.rel;
    }
  }
  // A name longer than the file system allows is an Io failure naming the kind, not the path.
  const auto too_long = core::open_file_under_root(root, long_name);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), PathError::io("file name too long"));
  // The root is trusted: a root that is itself a link passes.
  const fs::path root_link = tmp.path() / "root-link";
  fs::create_directory_symlink(root, root_link);
  EXPECT_TRUE(core::open_file_under_root(root_link, "real/f.png"));
  // Nothing stands at this path, so there is no link to object to and the check passes.
  EXPECT_TRUE(core::check_not_reparse_point(root / "missing"));
  // Checked by itself the link is refused, although it was accepted as a root just above.
  EXPECT_EQ(core::check_not_reparse_point(root_link).error().kind, K::ReparsePoint);
}

TEST_F(OnDisk, FolderReadsOnlyInside) {
  auto folder = core::Folder::open_root(root);
  ASSERT_TRUE(folder);
  auto bytes = folder->read_file("real/f.png", 100);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "png");
  // The limit reads one byte past it, so an over-long file is seen.
  EXPECT_EQ(*folder->read_file("real/f.png", 2), "png");
  // With a limit of 1 two bytes come back and no error, so the caller must compare the size with
  // the limit to learn that the file was too long. With a limit of 2 the three bytes returned
  // happen to be the whole file, and are over the limit as well.
  EXPECT_EQ(*folder->read_file("real/f.png", 1), "pn");

  struct Row {
    const char* rel;
    K kind;
  };
  // The last two rows are refused for how the path is written; the others depend on what is found
  // on disk.
  const Row refused[] = {
      {"linked/secret.txt", K::ReparsePoint}, {"real/link.png", K::ReparsePoint}, {"real", K::NotAFile},
      {"pipe", K::NotAFile},                  {"missing.png", K::NotFound},       {"real/f.png/x", K::NotFound},
      {"../outside/secret.txt", K::Traversal}, {"/etc/passwd", K::NotRelative},
  };
  for (const auto& r : refused) {
    const auto got = folder->read_file(r.rel, 100);
    ASSERT_FALSE(got) << r.rel;
    EXPECT_EQ(got.error().kind, r.kind) << r.rel << " " << got.error().code();
  }
  // Links are refused for folders too, so a handle cannot be opened on a place outside the root
  // this way.
  EXPECT_EQ(folder->open_dir("linked").error().kind, K::ReparsePoint);
  EXPECT_EQ(core::Folder::open_root(root / "missing").error().kind, K::NotFound);

  // A path handed over whole: only its last component must not be a link.
  EXPECT_TRUE(core::open_regular_file(root / "real" / "f.png"));
  // The link is in the middle of the path here and is followed, unlike in open_file_under_root,
  // which refuses the same file.
  EXPECT_TRUE(core::open_regular_file(root / "linked" / "secret.txt"));
  const Row whole[] = {
      {"real/link.png", K::ReparsePoint}, {"real", K::NotAFile}, {"pipe", K::NotAFile}, {"missing.png", K::NotFound},
  };
  for (const auto& r : whole) {
    const auto got = core::open_regular_file(root / r.rel);
    ASSERT_FALSE(got) << r.rel;
    EXPECT_EQ(got.error().kind, r.kind) << r.rel << " " << got.error().code();
  }
  // The kind NotAFile also covers the reverse case, a regular file where a folder is needed.
  EXPECT_EQ(core::Folder::open_root(root / "real" / "f.png").error().kind, K::NotAFile);
}

TEST_F(OnDisk, FolderHeldAcrossASwap) {
  // A folder opened once stays the folder it was, even when its name is swapped for a link.
  auto folder = core::Folder::open_root(root);
  ASSERT_TRUE(folder);
  // This handle is taken before the swap, and the checks below depend on that order.
  auto real = folder->open_dir("real");
  ASSERT_TRUE(real);
  fs::rename(root / "real", root / "moved");
  fs::create_directory_symlink(outside, root / "real");
  // The handle still refers to the folder now named moved, so f.png is found there.
  EXPECT_EQ(*real->read_file("f.png", 10), "png");
  // The parent handle looks the name up afresh, meets the link put in its place and refuses it.
  EXPECT_EQ(folder->read_file("real/secret.txt", 10).error().kind, K::ReparsePoint);
  // Writing through the held handle lands in moved as well; resolving the old name again would
  // have put the file outside.
  ASSERT_TRUE(real->write_file_atomic("out.txt", "kept inside"));
  EXPECT_TRUE(fs::exists(root / "moved" / "out.txt"));
  EXPECT_FALSE(fs::exists(outside / "out.txt"));
}

TEST_F(OnDisk, AtomicWrite) {
  auto folder = core::Folder::open_root(root);
  ASSERT_TRUE(folder);
  // The folders a and b do not exist yet, and the write makes them.
  ASSERT_TRUE(folder->write_file_atomic("a/b/out.json", "{}"));
  EXPECT_EQ(tmp.read("root/a/b/out.json"), "{}");
  ASSERT_TRUE(folder->write_file_atomic("a/b/out.json", "{\"v\":2}"));
  EXPECT_EQ(tmp.read("root/a/b/out.json"), "{\"v\":2}");
  // Nothing but the target is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "a" / "b")) ++entries;
  // A temporary left behind by either of the two writes would show as a second entry.
  EXPECT_EQ(entries, 1u);
  // A link as the target is replaced, not followed.
  ASSERT_TRUE(folder->write_file_atomic("real/link.png", "new"));
  // The old link pointed at this file, so unchanged content shows that the write did not go
  // through it.
  EXPECT_EQ(tmp.read("root/real/f.png"), "png");
  EXPECT_FALSE(fs::is_symlink(root / "real" / "link.png"));
  // Through a linked folder nothing is written.
  EXPECT_EQ(folder->write_file_atomic("linked/x.txt", "no").error().kind, K::ReparsePoint);
  EXPECT_FALSE(fs::exists(outside / "x.txt"));
  // A folder where the file goes: refused, the temporary file removed.
  EXPECT_FALSE(folder->write_file_atomic("real", "no"));
  // The count takes in the root's own entries and does not descend, so files inside real and a do
  // not matter.
  std::size_t real_entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++real_entries;
  EXPECT_EQ(real_entries, 4u);  // real, linked, pipe, a, and nothing else
}

TEST_F(OnDisk, CreateRenameRemove) {
  auto folder = core::Folder::open_root(root);
  ASSERT_TRUE(folder);
  // With true as the second argument the missing folders work and tmp are created on the way.
  auto dir = folder->open_dir("work/tmp", true);
  ASSERT_TRUE(dir);
  ASSERT_TRUE(dir->create_new("one"));
  // The name is taken now, and create_new does not open or empty an existing file.
  EXPECT_FALSE(dir->create_new("one"));
  ASSERT_TRUE(dir->rename("one", "two"));
  EXPECT_EQ(dir->entry_kind("two").value(), core::Folder::EntryKind::File);
  EXPECT_EQ(dir->entry_kind("one").error().kind, K::NotFound);
  EXPECT_EQ(dir->rename("one", "three").error().kind, K::NotFound);
  // The new name is validated like the old one, so a rename cannot move a file out of the folder.
  EXPECT_EQ(dir->rename("two", "../escape").error().kind, K::Traversal);
  ASSERT_TRUE(dir->remove_file("two"));
  // Removing a file that is already gone counts as success, so a cleanup can be repeated.
  ASSERT_TRUE(dir->remove_file("two"));
  // The entry itself is described, not what it points to: linked leads to a folder but is reported
  // as Link.
  EXPECT_EQ(folder->entry_kind("linked").value(), core::Folder::EntryKind::Link);
  EXPECT_EQ(folder->entry_kind("pipe").value(), core::Folder::EntryKind::Other);
  // create_new takes a single name, so a separator is refused before the link behind it is looked
  // at.
  EXPECT_EQ(folder->create_new("real/link.png").error().kind, K::NotRelative);
}

TEST_F(OnDisk, NewFoldersLinksAndTrees) {
  auto folder = core::Folder::open_root(root);
  ASSERT_TRUE(folder);
  // A new folder is made once; the second time the name is taken.
  auto made = folder->make_dir_new("stage");
  // Two layers are tested: the outer one says that no error occurred, the inner one that the
  // folder was really made.
  ASSERT_TRUE(made && *made);
  ASSERT_TRUE((*made)->write_file_atomic("a/b.txt", "x"));
  // A taken name is an ordinary answer, not an error: value() would throw on an error, so an empty
  // inner value is what is seen here. A link holding the name counts as taken too.
  EXPECT_FALSE(folder->make_dir_new("stage").value());
  EXPECT_FALSE(folder->make_dir_new("linked").value());

  // Hard links: a regular file links; a link, a FIFO and a missing file do not.
  ASSERT_TRUE((*made)->link_file(root / "real" / "f.png", "linked.png"));
  // Two names now share one file, the original and linked.png.
  EXPECT_EQ(fs::hard_link_count(root / "real" / "f.png"), 2u);
  EXPECT_EQ((*made)->link_file(root / "real" / "link.png", "l2").error().kind, K::ReparsePoint);
  EXPECT_EQ((*made)->link_file(root / "pipe", "l3").error().kind, K::NotAFile);
  EXPECT_EQ((*made)->link_file(root / "missing", "l4").error().kind, K::NotFound);
  // Here a taken name is an error of kind Io, unlike in make_dir_new and rename_new, which report
  // it through their value.
  EXPECT_EQ((*made)->link_file(root / "real" / "f.png", "linked.png").error().kind, K::Io);

  // Renaming never replaces: not a file, not an empty folder, not a full one.
  fs::create_directory(root / "empty");
  // A refused rename leaves stage where it was, which is why the third attempt, to a free name,
  // can still succeed.
  EXPECT_FALSE(folder->rename_new("stage", "empty").value());
  EXPECT_FALSE(folder->rename_new("stage", "real").value());
  ASSERT_TRUE(folder->rename_new("stage", "done").value());
  EXPECT_TRUE(fs::exists(root / "done" / "a" / "b.txt"));
  // A missing source is an error, not the false that stands for a taken target.
  EXPECT_EQ(folder->rename_new("stage", "again").error().kind, K::NotFound);

  // A tree goes with everything in it; a link inside is removed, not followed.
  fs::create_directory_symlink(outside, root / "done" / "a" / "out");
  ASSERT_TRUE(folder->remove_tree("done"));
  EXPECT_FALSE(fs::exists(root / "done"));
  // The removed tree held a link to this folder, so a removal that followed it would have deleted
  // the file.
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));
  // A tree that is already gone counts as removed.
  EXPECT_TRUE(folder->remove_tree("done"));
  // The named entry is itself a link this time; the link goes and its target keeps its content.
  ASSERT_TRUE(folder->remove_tree("linked"));
  EXPECT_TRUE(fs::exists(outside / "secret.txt"));
  EXPECT_TRUE(folder->sync());
}

}  // namespace
