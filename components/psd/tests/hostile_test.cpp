// Files that lie: every case is a clear error, reached before the memory it would need is taken.
// (bench_psd times the worst of them.)

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "handmade.hpp"
#include "psd/descriptor.hpp"
#include "psd/reader.hpp"

// Counts the bytes this test program holds, to bound a read's peak.
namespace {
std::atomic<std::size_t> g_live{0}, g_peak{0};
void* counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = g_live += malloc_usable_size(p);
  for (std::size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void released(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }

namespace {

using psd::ErrorCode;
using psd_test::be;
using psd_test::block;
using psd_test::canvas;
using psd_test::layer_section;
using psd_test::Record;

std::string rle_channel(std::uint32_t rows, std::uint16_t count_each, bool psb = false) {
  std::string d;
  be(d, 1, 2);
  for (std::uint32_t y = 0; y < rows; ++y) be(d, count_each, psb ? 4 : 2);
  return d;
}

std::string zip_channel(std::string_view plain, std::size_t keep) {
  std::string d;
  be(d, 2, 2);
  uLongf n = compressBound(plain.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  z.resize(std::min<std::size_t>(n, keep));
  return d + z;
}

struct Hostile {
  const char* what;
  std::string bytes;
  ErrorCode code;
  bool on_decode = false;  // the structure reads; decoding the first layer fails
  const char* said = "";   // part of the refusal
};

std::vector<Hostile> cases() {
  std::vector<Hostile> out;
  const auto file = [](testing_support::PsdFile f) { return testing_support::psd_bytes(f); };
  out.push_back({"not a layered file", "GIF89a......................", ErrorCode::NotLayered});
  {
    auto f = canvas(4, 4);
    auto b = file(f);
    b[5] = 3;
    out.push_back({"version 3", b, ErrorCode::NotLayered});
  }
  out.push_back({"cut in the header", file(canvas(4, 4)).substr(0, 20), ErrorCode::Damaged});
  {
    auto f = canvas(1, 1, true);
    f.planes.clear();
    auto b = file(f);
    b[14] = 0, b[15] = 0x04, b[16] = 0x93, b[17] = 0xE0;  // 300,000
    b[18] = 0, b[19] = 0x04, b[20] = 0x93, b[21] = 0xE0;
    out.push_back({"a 300,000 x 300,000 header", b, ErrorCode::TooLarge});
  }
  {
    auto f = canvas(4, 4);
    f.depth = 7;
    out.push_back({"depth 7", file(f), ErrorCode::Unsupported});
    f.depth = 8;
    f.color_mode = 5;
    out.push_back({"colour mode 5", file(f), ErrorCode::Unsupported});
  }
  {
    auto f = canvas(4, 4);
    std::string lm;
    be(lm, 0x7FFFFFF0, 4);  // a layer section length beyond the file
    f.layer_info = "";
    auto b = file(f);
    // The writer put a zero length: make it lie.
    const std::size_t at = 26 + 4 + 4;
    b.replace(at, 4, lm);
    out.push_back({"a lying layer section length", b, ErrorCode::Damaged});
  }
  {
    auto f = canvas(4, 4);
    Record r;
    r.bottom = 2, r.right = 2;
    r.channels = {{0, rle_channel(2, 1)}};
    f.layer_info = layer_section({r});
    auto b = file(f);
    out.push_back({"cut inside the layer records", b.substr(0, 26 + 8 + 4 + 4 + 2 + 30), ErrorCode::Damaged});
  }
  {
    auto f = canvas(4, 4);
    f.layer_info = layer_section({}, false, 30000);
    out.push_back({"30,000 layers", file(f), ErrorCode::TooLarge});
    f.layer_info = layer_section({}, false, 5000);
    out.push_back({"a layer count that does not fit", file(f), ErrorCode::Damaged});
  }
  {
    // 10,000 nested groups: end markers first, then their headers.
    auto f = canvas(4, 4);
    std::vector<Record> rs;
    for (int i = 0; i < 10000; ++i) {
      Record r;
      r.name = "e";
      r.blocks = psd_test::lsct(3);
      rs.push_back(r);
    }
    for (int i = 0; i < 10000; ++i) {
      Record r;
      r.name = "g";
      r.blocks = psd_test::lsct(1);
      rs.push_back(r);
    }
    f.layer_info = layer_section(rs);
    out.push_back({"10,000-deep group nesting", file(f), ErrorCode::TooLarge});
  }
  {
    auto f = canvas(4, 4);
    Record r;
    r.bottom = 2, r.right = 2;
    r.channels = {{0, rle_channel(2, 1)}};
    auto s = layer_section({r});
    // The channel's stored length grows past the section.
    const std::size_t at = 4 + 2 + 16 + 2 + 2;
    s[at] = 0x10;
    f.layer_info = s;
    out.push_back({"a channel length past the section", file(f), ErrorCode::Damaged});
  }
  {
    // A tagged block longer than its record.
    auto f = canvas(4, 4);
    Record r;
    std::string lying = block("luni", std::string(8, '\0'));
    lying[11] = 0x7F;
    r.blocks = lying;
    f.layer_info = layer_section({r});
    out.push_back({"a tagged block longer than its record", file(f), ErrorCode::Damaged});
  }
  {
    // A composite cut in the middle of its rows.
    auto f = canvas(64, 64);
    f.compression = 1;
    auto b = file(f);
    b.resize(b.size() - 20);
    out.push_back({"a cut composite", b, ErrorCode::Damaged, true});
  }
  {
    // A text block whose descriptor promises more items than it holds.
    std::string ty;
    be(ty, 1, 2);
    for (int i = 0; i < 6; ++i) be(ty, 0, 8);
    be(ty, 50, 2);
    be(ty, 16, 4);
    be(ty, 0, 4);             // name ""
    be(ty, 0, 4), ty += "TxLr";
    be(ty, 1000000, 4);       // items
    ty += std::string(20, '\0');
    auto f = canvas(4, 4);
    Record r;
    r.blocks = block("TySh", ty);
    f.layer_info = layer_section({r});
    out.push_back({"a descriptor that points past its block", file(f), ErrorCode::Damaged});
  }
  {
    // A text block whose descriptor nests 1,000 objects.
    std::string d;
    for (int i = 0; i < 1000; ++i) {
      be(d, 0, 4);
      be(d, 0, 4), d += "null";
      be(d, 1, 4);
      be(d, 0, 4), d += "Objc";
      d += "Objc";
    }
    std::string ty;
    be(ty, 1, 2);
    for (int i = 0; i < 6; ++i) be(ty, 0, 8);
    be(ty, 50, 2);
    be(ty, 16, 4);
    ty += d;
    auto f = canvas(4, 4);
    Record r;
    r.blocks = block("TySh", ty);
    f.layer_info = layer_section({r});
    out.push_back({"a descriptor nested 1,000 deep", file(f), ErrorCode::TooLarge});
  }
  {
    // A 19,000 x 19,000 layer whose RLE rows promise one byte each.
    auto f = canvas(4, 4, true);
    Record r;
    r.psb = true;
    r.bottom = 19000, r.right = 19000;
    r.channels = {{0, rle_channel(19000, 1, true) + std::string(19000, '\0')}};
    f.layer_info = layer_section({r}, true);
    out.push_back({"RLE rows too short for a huge layer", file(f), ErrorCode::Damaged, true});
  }
  {
    auto f = canvas(4, 4);
    Record r;
    r.bottom = 4, r.right = 4;
    r.channels = {{0, rle_channel(4, 100)}};
    f.layer_info = layer_section({r});
    out.push_back({"RLE row counts past the data", file(f), ErrorCode::Damaged, true});
    r.channels = {{0, rle_channel(1, 1)}};
    f.layer_info = layer_section({r});
    out.push_back({"RLE row counts cut short", file(f), ErrorCode::Damaged, true});
  }
  {
    auto f = canvas(4, 4);
    Record r;
    r.bottom = 16, r.right = 16;
    r.channels = {{0, zip_channel(std::string(256, 'x'), 6)}};
    f.layer_info = layer_section({r});
    out.push_back({"a cut ZIP channel", file(f), ErrorCode::Damaged, true});
    r.bottom = 19000, r.right = 19000;
    r.channels = {{0, zip_channel(std::string(4096, 'x'), 100)}};
    f.layer_info = layer_section({r});
    out.push_back({"a ZIP channel far too short for its layer", file(f), ErrorCode::Damaged, true});
  }
  {
    // A layer larger than any canvas the reader takes, in a small one: the refusal names the limit.
    auto f = canvas(100, 100);
    Record r;
    r.bottom = 29999, r.right = 29999;
    r.channels = {{0, zip_channel(std::string(64, 'x'), 100)}};
    f.layer_info = layer_section({r});
    out.push_back({"a layer of 29999 x 29999", file(f), ErrorCode::TooLarge, true,
                   "a channel of 29999 x 29999 pixels holds 899940001 pixels, over the limit of 400000000 pixels"});
  }
  return out;
}

TEST(Hostile, ClearErrorsQuicklyWithBoundedMemory) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    auto bytes = std::make_shared<const std::string>(c.bytes);
    const std::size_t base = g_live;
    g_peak = base;
    auto doc = psd::read_document(bytes);
    core::Result<psd::Plane, psd::Error> plane = core::unexpected(psd::Error{});
    core::Result<psd::Planes, psd::Error> composite = core::unexpected(psd::Error{});
    if (c.on_decode) {
      ASSERT_TRUE(doc.has_value()) << doc.error().message;
      if (doc->layers.empty()) {
        composite = psd::decode_composite(*doc);
        ASSERT_FALSE(composite.has_value());
        plane = core::unexpected(composite.error());
      } else {
        const auto& l = doc->layers.front();
        plane = psd::decode_channel(*doc, l, l.channels.front());
        // The reader of rows refuses a row table as the whole-channel decoder does.
        if (l.channels.front().compression == psd::Compression::Rle && !plane) {
          auto rows = psd::ChannelRows::open(*doc, l, l.channels.front());
          ASSERT_FALSE(rows.has_value());
          EXPECT_EQ(rows.error().message, plane.error().message);
        }
      }
    }
    const auto& err = c.on_decode ? plane.error() : doc.error();
    if (c.on_decode) ASSERT_FALSE(plane.has_value());
    else ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(err.code, c.code) << err.message;
    EXPECT_FALSE(err.message.empty());
    EXPECT_NE(err.message.find(c.said), std::string::npos) << err.message;
    // The model of 20,000 records is the largest case; a decoded plane of any huge layer would be
    // hundreds of megabytes.
    EXPECT_LT(g_peak - base, 48U << 20) << "peak bytes";
  }
}

TEST(Hostile, DescriptorCountsAreCheckedAgainstTheBytes) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string huge_text;
  be(huge_text, 0, 4), be(huge_text, 0, 4), huge_text += "null";
  be(huge_text, 1, 4), be(huge_text, 0, 4), huge_text += "Txt TEXT";
  be(huge_text, 0x7FFFFFFF, 4);
  std::string huge_list;
  be(huge_list, 0, 4), be(huge_list, 0, 4), huge_list += "null";
  be(huge_list, 1, 4), be(huge_list, 0, 4), huge_list += "listVlLs";
  be(huge_list, 0x40000000, 4);
  std::string bad_type;
  be(bad_type, 0, 4), be(bad_type, 0, 4), bad_type += "null";
  be(bad_type, 1, 4), be(bad_type, 0, 4), bad_type += "keyXnope";
  const Case cases[] = {{"a text longer than the block", huge_text}, {"a list longer than the block", huge_list},
                        {"an unknown value type", bad_type}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t base = g_live;
    g_peak = base;
    const auto d = psd::read_descriptor(c.bytes);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().code, ErrorCode::Damaged);
    EXPECT_LT(g_peak - base, 1U << 20);
  }
}

}  // namespace
