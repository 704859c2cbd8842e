// Hand-made files for the structures the fixture writers do not make: layers in 'Lr16' (PSD and
// PSB lengths), a negative layer count, raw and ZIP-with-prediction channels at 8 and 16 bits.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "handmade.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"

namespace {

using psd_test::be;
using psd_test::Record;

std::string zip(std::string_view plain) {
  uLongf n = compressBound(plain.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  z.resize(n);
  return z;
}

// A w x h plane of 16-bit samples v(x, y), big-endian.
std::string plane16(int w, int h, int (*v)(int, int)) {
  std::string p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) be(p, static_cast<std::uint16_t>(v(x, y)), 2);
  return p;
}

// Per-row differences of 16-bit samples, as ZIP with prediction stores them.
std::string predict16(const std::string& plane, int w, int h) {
  std::string out = plane;
  for (int y = 0; y < h; ++y)
    for (int x = w - 1; x > 0; --x) {
      const auto at = [&](int i) { return (static_cast<unsigned char>(plane[2 * (y * w + i)]) << 8) | static_cast<unsigned char>(plane[2 * (y * w + i) + 1]); };
      const unsigned d = (at(x) - at(x - 1)) & 0xFFFF;
      out[2 * (y * w + x)] = static_cast<char>(d >> 8);
      out[2 * (y * w + x) + 1] = static_cast<char>(d);
    }
  return out;
}

std::string predict8(const std::string& plane, int w, int h) {
  std::string out = plane;
  for (int y = 0; y < h; ++y)
    for (int x = w - 1; x > 0; --x) out[y * w + x] = static_cast<char>(plane[y * w + x] - plane[y * w + x - 1]);
  return out;
}

std::string channel(int code, const std::string& data) {
  std::string d;
  be(d, static_cast<std::uint16_t>(code), 2);
  return d + data;
}

// The layer info of `records`, held in a global block `key` (the main layer info left empty).
std::string in_global_block(const std::vector<Record>& records, bool psb, const char* key) {
  std::string section = psd_test::layer_section(records, psb);
  // Drop the layer info length and the global mask: what is left is the info itself.
  const std::size_t lb = psb ? 8 : 4;
  std::string info = section.substr(lb, section.size() - lb - 4);
  while (info.size() % 4) info.push_back('\0');
  std::string out;
  be(out, 0, static_cast<int>(lb));  // empty layer info
  be(out, 0, 4);                     // global mask
  out += "8BIM";
  out += key;
  be(out, info.size(), static_cast<int>(lb));
  return out + info;
}

int ramp(int x, int y) { return x * 1000 + y * 7; }

TEST(Structure, DeepLayersRawAndPredictedChannels) {
  struct Case {
    const char* what;
    bool psb;
    std::uint16_t depth;
    bool global;  // layers in 'Lr16'
    int code;     // channel compression
  };
  const Case cases[] = {
      {"PSD 16-bit in Lr16, ZIP with prediction", false, 16, true, 3},
      {"PSB 16-bit in Lr16, raw", true, 16, true, 0},
      {"PSB 16-bit in Lr16, ZIP", true, 16, true, 2},
      {"PSD 8-bit, ZIP with prediction", false, 8, false, 3},
      {"PSD 8-bit, raw", false, 8, false, 0},
  };
  const int w = 7, h = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string plain = c.depth == 16 ? plane16(w, h, ramp) : std::string();
    if (c.depth == 8)
      for (int i = 0; i < w * h; ++i) plain.push_back(static_cast<char>(i * 11));
    std::string stored = plain;
    if (c.code == 2) stored = zip(plain);
    if (c.code == 3) stored = zip(c.depth == 16 ? predict16(plain, w, h) : predict8(plain, w, h));
    Record r;
    r.psb = c.psb;
    r.top = 2, r.left = 1, r.bottom = 2 + h, r.right = 1 + w;
    r.channels = {{0, channel(c.code, stored)}};
    r.name = "deep";
    auto f = psd_test::canvas(16, 8, c.psb);
    f.depth = c.depth;
    f.planes.clear();
    for (int i = 0; i < 3; ++i) f.planes.push_back(testing_support::flat_plane(16, 8, 9, c.depth / 8));
    const std::string section = c.global ? in_global_block({r}, c.psb, c.depth == 16 ? "Lr16" : "Layr") : psd_test::layer_section({r}, c.psb);
    // The file writer prefixes the section with its own length.
    f.layer_info = section;
    const auto doc = psd::read_document(testing_support::psd_bytes(f));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->layers_16, c.global);
    ASSERT_EQ(doc->layers.size(), 1U);
    EXPECT_EQ(doc->layers[0].name, "deep");
    EXPECT_EQ(doc->layers[0].channels[0].compression, static_cast<psd::Compression>(c.code));
    const auto p = psd::decode_channel(*doc, doc->layers[0], doc->layers[0].channels[0]);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(std::string(p->samples.begin(), p->samples.end()), plain);
    const auto comp = psd::decode_composite(*doc);
    ASSERT_TRUE(comp) << comp.error().message;
    EXPECT_EQ(comp->channels[2].samples[c.depth / 8 - 1], 9);

    // Written back unchanged, then with the layer renamed: the deep layer block is rewritten.
    EXPECT_EQ(psd::write_document(*doc).value(), doc->source->view());
    auto changed = *doc;
    changed.layers[0].name = "renamed";
    changed.layers[0].modified = true;
    const auto again = psd::read_document(psd::write_document(changed).value());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->layers[0].name, "renamed");
    EXPECT_EQ(again->layers_16, c.global);
    const auto p2 = psd::decode_channel(*again, again->layers[0], again->layers[0].channels[0]);
    ASSERT_TRUE(p2) << p2.error().message;
    EXPECT_EQ(p2->samples, p->samples);
  }
}

TEST(Structure, NegativeLayerCountMeansCompositeAlpha) {
  auto f = psd_test::canvas(4, 4);
  Record r;
  r.bottom = 1, r.right = 1;
  r.channels = {{0, channel(0, "A")}};
  f.layer_info = psd_test::layer_section({r}, false, -1);
  const auto doc = psd::read_document(testing_support::psd_bytes(f));
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_TRUE(doc->composite.has_alpha);
  ASSERT_EQ(doc->layers.size(), 1U);
  // Written again after a change, the count stays negative.
  auto changed = *doc;
  changed.layers[0].opacity = 10;
  changed.layers[0].modified = true;
  const auto again = psd::read_document(psd::write_document(changed).value()).value();
  EXPECT_TRUE(again.composite.has_alpha);
  EXPECT_EQ(again.layers[0].opacity, 10);
}

TEST(Structure, GroupMarkersWithoutTheirPartner) {
  auto f = psd_test::canvas(4, 4);
  Record end, orphan, header;
  end.name = "</Layer group>";
  end.blocks = psd_test::lsct(3);
  orphan.name = "inside";
  header.name = "lonely group";
  header.blocks = psd_test::lsct(2);
  // An end marker never closed; then, above it, a group header with nothing to close.
  f.layer_info = psd_test::layer_section({end, orphan});
  auto doc = psd::read_document(testing_support::psd_bytes(f)).value();
  ASSERT_EQ(doc.layers.size(), 1U);
  EXPECT_EQ(doc.layers[0].name, "inside");
  EXPECT_FALSE(doc.warnings.empty());
  f.layer_info = psd_test::layer_section({header});
  doc = psd::read_document(testing_support::psd_bytes(f)).value();
  ASSERT_EQ(doc.layers.size(), 1U);
  EXPECT_EQ(doc.layers[0].kind, psd::LayerKind::Group);
  EXPECT_TRUE(doc.layers[0].children.empty());
}

}  // namespace

namespace {

psd::DescValue object_of(psd::Descriptor d) {
  psd::DescValue v;
  v.type = psd::DescValue::Type::Descriptor;
  v.tag = "Objc";
  v.object = std::make_shared<psd::Descriptor>(std::move(d));
  return v;
}

// Well-formed blocks the reader cannot read into the model are kept and named.
TEST(Structure, WarningsNameTheLayerAndTheBlock) {
  // A fill in Lab, which the model does not hold.
  psd::Descriptor lab;
  lab.class_id = "LbCl";
  psd::Descriptor fill;
  fill.class_id = "null";
  fill.items.push_back({"Clr ", object_of(lab)});
  std::string soco;
  be(soco, 16, 4);
  soco += psd::write_descriptor(fill);
  // A text layer whose engine data is cut short.
  psd::DescValue txt;
  txt.type = psd::DescValue::Type::Text;
  txt.tag = "TEXT";
  txt.text = "hi";
  psd::DescValue engine;
  engine.type = psd::DescValue::Type::RawData;
  engine.tag = "tdta";
  engine.text = "<< /EngineDict << /Editor";
  psd::Descriptor text;
  text.class_id = "TxLr";
  text.items = {{"Txt ", txt}, {"EngineData", engine}};
  std::string tysh;
  be(tysh, 1, 2);
  for (double v : {1.0, 0.0, 0.0, 1.0, 5.0, 6.0}) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    be(tysh, bits, 8);
  }
  be(tysh, 50, 2);
  be(tysh, 16, 4);
  tysh += psd::write_descriptor(text);
  std::string id;
  be(id, 41, 4);

  Record a, b, c, d;
  a.name = "lab fill";
  a.blocks = psd_test::block("SoCo", soco) + psd_test::block("lyid", id);
  b.name = "text";
  b.blocks = psd_test::block("TySh", tysh);
  c.name = "odd";
  c.blocks = psd_test::block("zzzz", "abcd") + psd_test::block("lyid", id);
  // Effects kept only in the old block, which is not read.
  d.name = "old effects";
  d.blocks = psd_test::block("lrFX", std::string("\0\0\0\0", 4));
  auto f = psd_test::canvas(4, 4);
  f.layer_info = psd_test::layer_section({d, a, b, c});
  const auto doc = psd::read_document(testing_support::psd_bytes(f));
  ASSERT_TRUE(doc) << doc.error().message;
  const std::vector<std::string> expected = {
      "layer \"lab fill\" (id 41): block 'SoCo' not read (colour of an unread colour space); kept as stored",
      "layer \"text\": the text engine data could not be read (text engine data unreadable); styles and fonts are unknown, kept as stored",
      "block 'lrFX' not read (1 place): what it changes in the picture is not drawn",
      "block 'zzzz' not read (1 place): what it changes in the picture is not drawn",
  };
  EXPECT_EQ(doc->warnings, expected);
  // The text itself is still read, and every block is written back as it was.
  EXPECT_EQ(doc->layers[1].text->text, "hi");
  EXPECT_EQ(doc->layers[1].kind, psd::LayerKind::Text);
  EXPECT_EQ(doc->layers[2].kind, psd::LayerKind::SolidFill);
  EXPECT_EQ(psd::write_document(*doc).value(), doc->source->view());
}

// A block not read that changes the picture is named as left out of it, not only as kept, and so is
// one of a key the reader does not know, in a layer or among the document's own blocks; only keys
// known not to change the picture (an editor's tag, metadata, shared text data) are named as kept.
// An empty list of channels kept out of blending restricts nothing and is read.
TEST(Structure, BlocksNotReadThatChangeThePictureAreNamedNotDrawn) {
  std::string one_channel;
  be(one_channel, 0, 4);
  Record stroked, restricted, open, tagged;
  stroked.name = "stroked";
  stroked.blocks = psd_test::block("vstk", std::string("\0\0\0\x10", 4));
  restricted.name = "restricted";
  restricted.blocks = psd_test::block("brst", one_channel) + psd_test::block("shmd", std::string(4, '\0'));
  open.name = "open";
  open.blocks = psd_test::block("brst", "");
  // A renamed effects block beside the editor's colour tag, and a shape's fill of a kind not read.
  tagged.name = "tagged";
  tagged.blocks = psd_test::block("lclr", std::string(8, '\0')) + psd_test::block("lfx3", std::string(8, '\0')) +
                  psd_test::block("vscg", std::string("XyZw\0\0\0\x10", 8));
  auto f = psd_test::canvas(4, 4);
  f.layer_info = psd_test::layer_section({stroked, restricted, open, tagged}) + psd_test::block("Txt2", "abcd") +
                 psd_test::block("Qzzz", "abcd");
  const auto doc = psd::read_document(testing_support::psd_bytes(f));
  ASSERT_TRUE(doc) << doc.error().message;
  const std::vector<std::string> expected = {
      "block 'Qzzz' not read (1 place): what it changes in the picture is not drawn",
      "block 'Txt2' kept as stored, not read (1 place)",
      "block 'brst' not read (1 place): what it changes in the picture is not drawn",
      "block 'lclr' kept as stored, not read (1 place)",
      "block 'lfx3' not read (1 place): what it changes in the picture is not drawn",
      "block 'shmd' kept as stored, not read (1 place)",
      "block 'vscg' not read (1 place): what it changes in the picture is not drawn",
      "block 'vstk' not read (1 place): the vector stroke is not drawn",
  };
  EXPECT_EQ(doc->warnings, expected);
}

}  // namespace
