// A document read from a mapped file: the same document as from its bytes, and a file cut short
// under the reader is an error of the read, not the end of the process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>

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
         auto rows = psd::ChannelRows::open(d, d.layers[0], d.layers[0].channels[0]);
         if (!rows) return core::unexpected(rows.error());
         std::vector<std::uint8_t> row(rows->row_bytes());
         for (std::uint32_t y = 0; y < rows->height(); ++y)
           if (auto r = rows->next(row.data()); !r) return core::unexpected(r.error());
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
