// A document read from a mapped file: the same document as from its bytes, and a file cut short
// under the reader is an error of the read, not the end of the process. Written to a file, what it
// keeps of the source is copied from the source's file without being read into this process, and
// a source changed in the meantime is refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "core/try.hpp"
#include "handmade.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"
#include "testing/temp_dir.hpp"

namespace {

using psd_test::Record;

// One 256 x 256 layer of raw channels (64 KiB each) over a raw composite: its pixels lie on
// many pages after the structure.
std::string layered_file() {
  Record r;
  r.bottom = 256;
  r.right = 256;
  for (std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    r.channels.push_back({id, std::string("\0\0", 2) + std::string(256 * 256, static_cast<char>(100 + id))});
  auto f = psd_test::canvas(256, 256);
  f.layer_info = psd_test::layer_section({r});
  return testing_support::psd_bytes(f);
}

TEST(MappedSource, ReadsAsItsBytesAndWritesThemBack) {
  testing_support::TempDir dir("psd-source");
  const std::string bytes = layered_file();
  const auto path = dir.write("a.psd", bytes);
  auto doc = psd::read_document_file(path.string());
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_TRUE(doc->source->mapped());
  ASSERT_EQ(doc->layers.size(), 1u);
  auto planes = psd::decode_layer(*doc, doc->layers[0]);
  ASSERT_TRUE(planes) << planes.error().message;
  ASSERT_EQ(planes->channels.size(), 4u);
  EXPECT_EQ(planes->channels[1].samples, std::vector<std::uint8_t>(256 * 256, 100));
  EXPECT_EQ(psd::write_document(*doc).value(), bytes);
  // Rows read through a channel give its pages back as they go; read again, they are the file's.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t c = 0; c < 4; ++c) {
      auto rows = psd::ChannelRows::open(*doc, doc->layers[0], doc->layers[0].channels[c]);
      ASSERT_TRUE(rows) << rows.error().message;
      std::vector<std::uint8_t> row(rows->row_bytes());
      for (std::uint32_t y = 0; y < 256; ++y) {
        ASSERT_TRUE(rows->next(row.data()));
        ASSERT_EQ(row, std::vector<std::uint8_t>(256, static_cast<std::uint8_t>(99 + c))) << "pass " << pass << " row " << y;
      }
    }
  }
  // Ranges past the end or within one page give nothing back and break nothing.
  doc->source->release_pages(bytes.size() - 10, 1000);
  doc->source->release_pages(bytes.size() + 10, 10);
  doc->source->release_pages(1, 2);
  EXPECT_EQ(psd::write_document(*doc).value(), bytes);
}

// The file is cut short after the header and the layer records, in the first channel's data:
// whatever still reads the pixels fails with the source's error.
TEST(MappedSource, FileCutShortUnderTheReaderIsAnError) {
  struct Case {
    const char* name;
    std::function<core::Result<void, psd::Error>(const psd::Document&)> read_again;
  };
  const std::vector<Case> cases = {
      {"decoding a layer",
       [](const psd::Document& d) -> core::Result<void, psd::Error> {
         PELMORA_TRY(psd::decode_layer(d, d.layers[0]));
         return {};
       }},
      {"decoding the composite",
       [](const psd::Document& d) -> core::Result<void, psd::Error> {
         PELMORA_TRY(psd::decode_composite(d));
         return {};
       }},
      {"reading rows",
       [](const psd::Document& d) -> core::Result<void, psd::Error> {
         auto rows = PELMORA_TRY(psd::ChannelRows::open(d, d.layers[0], d.layers[0].channels[0]));
         std::vector<std::uint8_t> row(rows.row_bytes());
         for (std::uint32_t y = 0; y < rows.height(); ++y) PELMORA_TRY(rows.next(row.data()));
         return {};
       }},
      {"writing the document",
       [](const psd::Document& d) -> core::Result<void, psd::Error> {
         PELMORA_TRY(psd::write_document(d));
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir("psd-source");
    const auto path = dir.write("a.psd", layered_file());
    auto doc = psd::read_document_file(path.string());
    ASSERT_TRUE(doc) << doc.error().message;
    const std::uint64_t cut = doc->layers[0].channels[0].data.offset + 100;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    auto r = c.read_again(*doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), psd::Source::changed_error());
    EXPECT_FALSE(doc->source->intact());
  }
}

TEST(MappedSource, FileCutShortBeforeTheStructureIsReadIsAnError) {
  testing_support::TempDir dir("psd-source");
  // Layer records of 8 KiB each (a long name block), so that the first record spans pages.
  std::vector<Record> records(3);
  for (auto& r : records) r.blocks = psd_test::block("luni", std::string(8192, '\0'));
  auto f = psd_test::canvas(4, 4);
  f.layer_info = psd_test::layer_section(records);
  const auto path = dir.write("a.psd", testing_support::psd_bytes(f));
  auto source = psd::Source::of_path(path.string());
  ASSERT_TRUE(source);
  ASSERT_EQ(::truncate(path.c_str(), 200), 0);
  auto doc = psd::read_document(*source);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), psd::Source::changed_error());
}

// Two layers of `side` x `side`, "kept" and "swapped", of raw channels (a compression the writer
// never writes) over a raw composite.
std::string two_layer_file(std::int32_t side = 512, bool psb = false) {
  std::vector<Record> records(2);
  for (std::size_t i = 0; i < 2; ++i) {
    Record& r = records[i];
    r.name = i == 0 ? "kept" : "swapped";
    r.psb = psb;
    r.bottom = side;
    r.right = side;
    for (std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
      r.channels.push_back({id, std::string("\0\0", 2) + std::string(std::size_t(side) * side, static_cast<char>(10 * i + 100 + id))});
  }
  auto f = psd_test::canvas(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), psb);
  f.layer_info = psd_test::layer_section(records, psb);
  return testing_support::psd_bytes(f);
}

// New pixels for the layer "swapped" (the top one) and a new composite.
void swap_layer(psd::Document& doc, const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& composite) {
  psd::Layer& l = doc.layers[0];
  l.new_pixels.emplace();
  for (const auto& ch : l.channels) l.new_pixels->push_back({ch.id, pixels});
  l.modified = true;
  doc.new_composite.emplace(doc.channels, composite);
}

// The ways a document is written: into memory, into a new file (kept bytes copied file to file),
// whole or the composite after the rest (the kept bytes before a changed layer copied by a thread
// of their own, as a run copies them while it changes the layer), and into a pipe (where the kernel
// copies nothing: the bytes go through the mapping).
struct Sink {
  const char* name;
  std::function<core::Result<std::string, psd::WriteFailure>(const psd::Document&, const std::filesystem::path&)> write;
};
core::Result<std::string, psd::WriteFailure> write_file(const std::filesystem::path& path,
                                                        const std::function<core::Result<void, psd::WriteFailure>(int)>& write) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  auto w = write(fd);
  ::close(fd);
  PELMORA_TRY(std::move(w));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
const std::vector<Sink>& sinks() {
  static const std::vector<Sink> all = {
      {"memory",
       [](const psd::Document& d, const std::filesystem::path&) -> core::Result<std::string, psd::WriteFailure> {
         auto out = psd::write_document(d);
         if (!out) return core::unexpected(psd::WriteFailure{out.error(), 0});
         return std::move(*out);
       }},
      {"file",
       [](const psd::Document& d, const std::filesystem::path& dir) {
         return write_file(dir / "written.psd", [&](int fd) { return psd::write_document_to(d, fd); });
       }},
      {"file, the composite after the rest",
       [](const psd::Document& d, const std::filesystem::path& dir) {
         return write_file(dir / "written.psd", [&](int fd) -> core::Result<void, psd::WriteFailure> {
           if (auto w = psd::write_document_head_to(d, fd); !w) return w;
           return psd::write_composite_to(d, fd);
         });
       }},
      {"file, the kept bytes before the changed layer copied ahead",
       [](const psd::Document& d, const std::filesystem::path& dir) {
         return write_file(dir / "written.psd", [&](int fd) -> core::Result<void, psd::WriteFailure> {
           std::vector<const psd::Layer*> changed;
           for (const auto& l : d.layers)
             if (l.new_pixels) changed.push_back(&l);
           psd::CopyAhead ahead(d, fd, changed, 1);
           EXPECT_EQ(ahead.started(), !changed.empty());
           if (auto w = psd::write_document_head_to(d, fd, {}, &ahead); !w) return w;
           return psd::write_composite_to(d, fd);
         });
       }},
      {"file, a new composite written at its place by another thread while the rest is written",
       [](const psd::Document& d, const std::filesystem::path& dir) {
         return write_file(dir / "written.psd", [&](int fd) -> core::Result<void, psd::WriteFailure> {
           std::optional<core::Result<std::uint64_t, psd::WriteFailure>> composite;
           std::thread drawer;
           auto head = psd::write_document_head_to(d, fd, [&](std::uint64_t size) {
             if (d.new_composite)
               drawer = std::thread([&, size] { composite = psd::write_composite_at(d, *d.new_composite, fd, size); });
           });
           if (drawer.joinable()) drawer.join();
           PELMORA_TRY(std::move(head));
           if (!composite) return psd::write_composite_to(d, fd);
           PELMORA_TRY(std::move(*composite));
           return {};
         });
       }},
      {"pipe",
       [](const psd::Document& d, const std::filesystem::path&) -> core::Result<std::string, psd::WriteFailure> {
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         std::string got;
         std::thread reader([&] {
           char buf[65536];
           for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
         });
         auto w = psd::write_document_to(d, ends[1]);
         ::close(ends[1]);
         reader.join();
         ::close(ends[0]);
         PELMORA_TRY(std::move(w));
         return got;
       }},
  };
  return all;
}

// This process's memory resident in the mapping that begins at `begin`, in KiB.
std::size_t resident_kib(const void* begin) {
  std::ifstream maps("/proc/self/smaps");
  const auto want = reinterpret_cast<std::uintptr_t>(begin);
  bool here = false;
  for (std::string line; std::getline(maps, line);) {
    const auto dash = line.find('-'), space = line.find(' ');
    if (dash != std::string::npos && dash < space && line.find(':') > space && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      here = std::stoull(line.substr(0, dash), nullptr, 16) == want;
    } else if (here && line.starts_with("Rss:")) {
      return std::stoul(line.substr(4));
    }
  }
  return 0;
}

// Layers of 512 and of 1100 pixels a side: the coded bands of the larger one's new channels are
// pieces a file's writer gives back once written.
TEST(MappedSource, WrittenAnywhereAsInMemoryWithTheKeptBytesAsStored) {
  for (const std::int32_t side : {512, 1100}) {
    testing_support::TempDir dir("psd-source");
    const std::string bytes = two_layer_file(side);
    const auto path = dir.write("a.psd", bytes);
    const std::size_t n = std::size_t(side) * side;
    // New pixels without runs, so that their coded bands are as large as the rows.
    std::vector<std::uint8_t> fresh(n);
    for (std::size_t i = 0; i < n; ++i) fresh[i] = static_cast<std::uint8_t>(i * 7 + 13);
    const std::vector<std::uint8_t> painted(n, 9);
    for (const bool swap : {false, true})
      for (const Sink& sink : sinks()) {
        SCOPED_TRACE(std::string(sink.name) + (swap ? ", one layer and the composite anew" : ", unchanged") + ", side " +
                     std::to_string(side));
        auto doc = psd::read_document_file(path.string());
        ASSERT_TRUE(doc) << doc.error().message;
        ASSERT_EQ(doc->layers.size(), 2u);
        const psd::Layer kept = doc->layers[1];
        ASSERT_EQ(kept.name, "kept");
        if (swap) swap_layer(*doc, fresh, painted);
        auto out = sink.write(*doc, dir.path());
        ASSERT_TRUE(out) << out.error().error.message;
        // Byte for byte what the in-memory writer gives.
        const auto in_memory = psd::write_document(*doc);
        ASSERT_TRUE(in_memory) << in_memory.error().message;
        EXPECT_TRUE(*out == *in_memory) << out->size() << " bytes against " << in_memory->size();
        if (!swap) {
          EXPECT_TRUE(*out == bytes);
        }

        auto again = psd::read_document(*out);
        ASSERT_TRUE(again) << again.error().message;
        ASSERT_EQ(again->layers.size(), 2u);
        // The untouched layer's channels as stored (raw); the swapped one's written anew (RLE).
        for (std::size_t c = 0; c < kept.channels.size(); ++c) {
          EXPECT_EQ(again->layers[1].channels[c].compression, psd::Compression::Raw);
          EXPECT_TRUE(again->bytes(again->layers[1].channels[c].data) == doc->bytes(kept.channels[c].data));
          EXPECT_EQ(again->layers[0].channels[c].compression, swap ? psd::Compression::Rle : psd::Compression::Raw);
        }
        auto swapped = psd::decode_layer(*again, again->layers[0]);
        ASSERT_TRUE(swapped) << swapped.error().message;
        if (swap) {
          EXPECT_EQ(swapped->channels[1].samples, fresh);
        }
        auto flat = psd::decode_composite(*again);
        ASSERT_TRUE(flat) << flat.error().message;
        EXPECT_EQ(flat->channels[2].samples, swap ? painted : std::vector<std::uint8_t>(n, 200));
      }
  }
}

// The kept layer's channels copied into the new file on a thread of their own before the other
// layer is changed (as a run copies them while it places a picture): where the changed layer's
// record keeps its size (new pixels in the channels it had), the head finds them in place and
// steps over them; where it does not (a channel fewer), what was copied is thrown away and written
// again at its place. Too little to copy ahead starts nothing. The file is the whole writer's bytes
// in every case, PSD and PSB.
TEST(MappedSource, KeptBytesCopiedAheadOfAChange) {
  struct Case {
    bool psb, same_channels;
    std::uint64_t least;  // the fewest bytes worth copying ahead
    bool found;           // the head finds the copy in place
  };
  const Case cases[] = {
      {false, true, 1, true},  {true, true, 1, true},  {false, false, 1, false},
      {true, false, 1, false}, {false, true, std::uint64_t{1} << 40, false},
  };
  testing_support::TempDir dir("psd-source");
  const std::vector<std::uint8_t> fresh(512 * 512, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.psb ? "PSB" : "PSD") + (c.same_channels ? ", the same channels" : ", a channel fewer") +
                 ", at least " + std::to_string(c.least));
    const auto path = dir.write("a.psd", two_layer_file(512, c.psb));
    auto doc = psd::read_document_file(path.string());
    ASSERT_TRUE(doc) << doc.error().message;
    psd::Layer& l = doc->layers[0];
    ASSERT_EQ(l.name, "swapped");
    const auto out = dir.path() / "ahead.out";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
      psd::CopyAhead ahead(*doc, fd, {&l}, c.least);
      EXPECT_EQ(ahead.started(), c.least == 1);
      l.new_pixels.emplace();
      for (const auto& ch : l.channels)
        if (c.same_channels || ch.id != psd::kTransparency) l.new_pixels->push_back({ch.id, fresh});
      l.modified = true;
      const auto head = psd::write_document_head_to(*doc, fd, {}, &ahead);
      ASSERT_TRUE(head) << head.error().error.message;
      EXPECT_EQ(ahead.found_in_place(), c.found);
      ASSERT_TRUE(psd::write_composite_to(*doc, fd));
    }
    ::close(fd);
    const auto whole = psd::write_document(*doc);
    ASSERT_TRUE(whole) << whole.error().message;
    std::ifstream in(out, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == *whole);
  }
}

// Written to a file or a pipe, the 16 MiB of channels a swap keeps are never made resident in this
// process (a pipe's bytes pass through the mapping and are given back as they go). The layer is
// large so that the few pages of structure the writer touches, each of which the system may map
// with its neighbours, stay well apart from a copy through memory.
TEST(MappedSource, TheBytesAWriteKeepsAreNotReadIntoTheProcess) {
  testing_support::TempDir dir("psd-source");
  const auto path = dir.write("a.psd", two_layer_file(2048));
  const std::vector<std::uint8_t> fresh(2048 * 2048, 77), painted(2048 * 2048, 9);
  for (const Sink& sink : sinks()) {
    if (std::string_view(sink.name) == "memory") continue;
    SCOPED_TRACE(sink.name);
    auto doc = psd::read_document_file(path.string());
    ASSERT_TRUE(doc) << doc.error().message;
    swap_layer(*doc, fresh, painted);
    const std::size_t before = resident_kib(doc->source->view().data());
    ASSERT_TRUE(sink.write(*doc, dir.path()));
    EXPECT_LT(resident_kib(doc->source->view().data()), before + 4096);
  }
}

// The source cut short, or rewritten in place at its size, after it was read and before it is
// written: every writer refuses it with the source's error, as the document's failure.
TEST(MappedSource, AFileChangedUnderTheWriterIsRefused) {
  struct Change {
    const char* name;
    std::function<void(const std::filesystem::path&, std::uint64_t)> apply;  // the file, its first channel's offset
  };
  const std::vector<Change> changes = {
      {"cut short", [](const std::filesystem::path& p, std::uint64_t at) { ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(at + 100)), 0); }},
      {"rewritten in place",
       [](const std::filesystem::path& p, std::uint64_t at) {
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(static_cast<std::streamoff>(at + 2));
         f << std::string(4096, 'X');
       }},
  };
  for (const Change& change : changes)
    for (const Sink& sink : sinks()) {
      SCOPED_TRACE(std::string(change.name) + ", " + sink.name);
      testing_support::TempDir dir("psd-source");
      const auto path = dir.write("a.psd", two_layer_file());
      // Made a minute ago, so that a change now shows in its time even on a coarse clock.
      const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
      auto doc = psd::read_document_file(path.string());
      ASSERT_TRUE(doc) << doc.error().message;
      swap_layer(*doc, std::vector<std::uint8_t>(512 * 512, 1), std::vector<std::uint8_t>(512 * 512, 2));
      change.apply(path, doc->layers[1].channels[0].data.offset);
      auto out = sink.write(*doc, dir.path());
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().error, psd::Source::changed_error());
      EXPECT_EQ(out.error().system, 0);
    }
}

// The handler takes only faults on mapped sources; any other bus error ends the process.
TEST(MappedSourceDeathTest, OtherBusErrorsStillEndTheProcess) {
  testing_support::TempDir dir("psd-source");
  const auto path = dir.write("a.psd", layered_file());
  EXPECT_EXIT(
      {
        auto source = psd::Source::of_path(path.string());
        if (!source || !(*source)->mapped()) std::_Exit(3);
        ::raise(SIGBUS);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
