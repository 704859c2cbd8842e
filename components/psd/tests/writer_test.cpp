// Surgical writing: unchanged documents come back byte for byte; a changed layer changes only its
// own record, channels and the lengths around them; ag-psd reads what was written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"

namespace {

using psd_test::by_name;
using psd_test::Fixtures;
using psd_test::read_fixture;

psd::Layer* find_mut(std::vector<psd::Layer>& layers, std::string_view name) {
  return const_cast<psd::Layer*>(by_name(layers, name));
}

TEST(Writer, UnchangedIsByteIdentical) {
  for (const char* name : {"template.psd", "template.psb", "zip.psd", "offsets.psd", "gray.psd", "deep16.psd"}) {
    SCOPED_TRACE(name);
    const auto doc = read_fixture(name);
    const auto out = psd::write_document(doc);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(*out == doc.source->view());
  }
}

std::uint64_t be_at(std::string_view s, std::size_t at, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The written file equals the source with the layer's record replaced and the two section lengths
// (layer and mask, layer info) moved by the record's growth: nothing else differs.
void expect_only_record_changed(const psd::Document& before, const psd::Layer& old_layer, const std::string& written) {
  auto again = psd::read_document(written);
  ASSERT_TRUE(again) << again.error().message;
  const psd::Layer* fresh = nullptr;
  psd::walk(again->layers, [&](const psd::Layer& l, unsigned) {
    if (l.id == old_layer.id) fresh = &l;
  });
  ASSERT_NE(fresh, nullptr);
  const std::string src(before.source->view());
  const std::string new_record(again->bytes(fresh->record));
  std::string expected = src;
  expected.replace(static_cast<std::size_t>(old_layer.record.offset), static_cast<std::size_t>(old_layer.record.length), new_record);
  const auto grow = static_cast<std::int64_t>(new_record.size()) - static_cast<std::int64_t>(old_layer.record.length);
  const unsigned lb = before.psb ? 8 : 4;
  const std::size_t lm_at = static_cast<std::size_t>(before.layer_mask_section.offset) - lb;
  const std::size_t info_at = static_cast<std::size_t>(before.layer_info.offset) - lb;
  std::int64_t info_len = static_cast<std::int64_t>(before.layer_info.length) + grow;
  const std::size_t align = before.layer_info.length % 4 == 0 ? 4 : 2;
  // Trailing padding of the layer info is written again for the new size.
  const std::uint64_t written_info = be_at(written, info_at, lb);
  ASSERT_LT(std::llabs(static_cast<long long>(written_info) - info_len), static_cast<long long>(align) + 2);
  const std::int64_t pad_change = static_cast<std::int64_t>(written_info) - info_len;
  if (pad_change > 0) expected.insert(static_cast<std::size_t>(before.layer_info.offset) + static_cast<std::size_t>(info_len), static_cast<std::size_t>(pad_change), '\0');
  if (pad_change < 0) expected.erase(static_cast<std::size_t>(before.layer_info.offset + info_len + pad_change), static_cast<std::size_t>(-pad_change));
  info_len = static_cast<std::int64_t>(written_info);
  std::string field;
  for (unsigned i = lb; i-- > 0;) field.push_back(static_cast<char>((static_cast<std::uint64_t>(info_len) >> (8 * i)) & 0xFF));
  expected.replace(info_at, lb, field);
  const auto lm_len = static_cast<std::uint64_t>(static_cast<std::int64_t>(before.layer_mask_section.length) + (info_len - static_cast<std::int64_t>(before.layer_info.length)));
  field.clear();
  for (unsigned i = lb; i-- > 0;) field.push_back(static_cast<char>((lm_len >> (8 * i)) & 0xFF));
  expected.replace(lm_at, lb, field);
  EXPECT_TRUE(expected == written) << "sizes " << expected.size() << " " << written.size();
}

class ChangedFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ChangedFiles, OneChangedLayerTouchesOnlyItsRecord) {
  auto doc = read_fixture(GetParam());
  auto* l = find_mut(doc.layers, "Hidden note");
  ASSERT_NE(l, nullptr);
  const psd::Layer old = *l;
  l->name = "Shown note";
  l->flags &= static_cast<std::uint8_t>(~2U);
  l->opacity = 100;
  l->modified = true;
  const auto out = psd::write_document(doc);
  ASSERT_TRUE(out) << out.error().message;
  expect_only_record_changed(doc, old, *out);

  const auto again = psd::read_document(*out).value();
  const auto* fresh = by_name(again.layers, "Shown note");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->visible());
  EXPECT_EQ(fresh->opacity, 100);
  EXPECT_EQ(fresh->id, 8U);
  EXPECT_EQ(again.psb, doc.psb);
  // The other layers read as before, ids included.
  std::vector<std::string> names_before, names_after;
  psd::walk(doc.layers, [&](const psd::Layer& x, unsigned d) { names_before.push_back(std::to_string(d) + x.name + std::to_string(x.id.value_or(0))); });
  psd::walk(again.layers, [&](const psd::Layer& x, unsigned d) { names_after.push_back(std::to_string(d) + x.name + std::to_string(x.id.value_or(0))); });
  std::replace(names_before.begin(), names_before.end(), std::string("0Hidden note8"), std::string("0Shown note8"));
  EXPECT_EQ(names_before, names_after);
}

TEST_P(ChangedFiles, AgPsdReadsWhatWasWritten) {
  ASSERT_EQ(Fixtures::get().error(), "");
  auto doc = read_fixture(GetParam());
  // A renamed Persian layer, new pixels for a layer in a nested group, a new fill colour and new
  // embedded file contents.
  auto* title = find_mut(doc.layers, "Headline");
  title->name = "تیتر اصلی";
  title->modified = true;
  auto* deep = find_mut(doc.layers, "Deep pixel");
  deep->rect = {1, 2, 5, 6};  // 4 x 4
  deep->new_pixels.emplace();
  for (std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    deep->new_pixels->push_back({id, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(id == -1 ? 255 : 40 * (id + 1)))});
  auto* fill = find_mut(doc.layers, "Brand fill");
  fill->solid_color = psd::Color{1, 2, 3};
  fill->modified = true;
  auto* file = doc.linked_file("5d6f4a10-9391-11ec-b4f1-c15674f50bc4");
  ASSERT_NE(file, nullptr);
  file->new_data = std::string(1000, 'z');
  file->replaced = true;

  const auto out = psd::write_document(doc);
  ASSERT_TRUE(out) << out.error().message;
  testing_support::TempDir dir("psd-written");
  const auto path = dir.write(std::string("out") + (doc.psb ? ".psb" : ".psd"), *out);
  const std::string seen = Fixtures::get().agpsd_read(path);
  ASSERT_FALSE(seen.starts_with("FAILED")) << seen;
  EXPECT_NE(seen.find("\"name\":\"تیتر اصلی\",\"id\":13"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"name\":\"Deep pixel\",\"id\":11,\"hidden\":false,\"opacity\":1,\"clipping\":false,\"top\":1,\"left\":2,\"bottom\":5,\"right\":6"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"size\":1000"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"text\":\"Big Sale\""), std::string::npos) << seen;

  // And we read back what we meant.
  const auto again = psd::read_document(*out).value();
  const auto* d2 = by_name(again.layers, "Deep pixel");
  ASSERT_NE(d2, nullptr);
  const auto planes = psd::decode_layer(again, *d2).value();
  EXPECT_EQ(planes.find(1)->samples, std::vector<std::uint8_t>(16, 80));
  EXPECT_EQ(*by_name(again.layers, "Brand fill")->solid_color, (psd::Color{1, 2, 3}));
  EXPECT_EQ(again.bytes(again.linked_file(file->id)->data), std::string(1000, 'z'));
  EXPECT_EQ(by_name(again.layers, "تیتر اصلی")->text->text, "Big Sale");
}

INSTANTIATE_TEST_SUITE_P(AgPsd, ChangedFiles, ::testing::Values("template.psd", "template.psb", "zip.psd"));

TEST(Writer, NewComposite) {
  auto doc = read_fixture("template.psd");
  doc.new_composite.emplace(doc.channels, std::vector<std::uint8_t>(std::size_t{doc.width} * doc.height, 7));
  const auto out = psd::write_document(doc);
  ASSERT_TRUE(out) << out.error().message;
  const auto again = psd::read_document(*out).value();
  const auto c = psd::decode_composite(again).value();
  EXPECT_EQ(c.channels[2].samples, std::vector<std::uint8_t>(std::size_t{doc.width} * doc.height, 7));
  // Layers are untouched.
  EXPECT_EQ(again.bytes(again.layer_info), doc.bytes(doc.layer_info));
}

// A plane of `w` x `h` bytes of runs, noise and rows of one value.
std::vector<std::uint8_t> patterned_plane(std::size_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> p(w * h);
  std::uint32_t r = seed;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      r = r * 1664525U + 1013904223U;
      const bool noisy = (y / 37) % 3 == 0 || x % 211 < 40;
      p[y * w + x] = y % 97 == 5 ? 200 : noisy ? static_cast<std::uint8_t>(r >> 24) : static_cast<std::uint8_t>(x / 9 + y);
    }
  return p;
}

// Planes large enough to be coded in bands of rows on several threads read back sample for sample:
// runs, noise and rows of one value, in the composite and in a layer's new pixels.
TEST(Writer, LargePlanesReadBackAsWritten) {
  auto doc = read_fixture("large.psd");
  ASSERT_FALSE(doc.layers.empty());
  const auto plane = patterned_plane;
  std::vector<std::vector<std::uint8_t>> composite;
  for (std::uint16_t c = 0; c < doc.channels; ++c) composite.push_back(plane(doc.width, doc.height, 7 + c));
  doc.new_composite.emplace(composite);
  psd::Layer* l = &doc.layers.back();
  l->rect = {0, 0, 500, 640};
  l->new_pixels.emplace();
  for (std::int16_t c = -1; c < 3; ++c) l->new_pixels->push_back({c, plane(640, 500, 100 + c)});
  l->modified = true;
  const auto out = psd::write_document(doc);
  ASSERT_TRUE(out) << out.error().message;
  const auto read = psd::read_document(*out);
  ASSERT_TRUE(read) << read.error().message;
  const auto& again = *read;
  const auto decoded = psd::decode_composite(again);
  ASSERT_TRUE(decoded) << decoded.error().message;
  const auto& c = *decoded;
  for (std::uint16_t i = 0; i < doc.channels; ++i) EXPECT_EQ(c.channels[i].samples, composite[i]) << "composite channel " << i;
  const auto planes = psd::decode_layer(again, again.layers.back());
  ASSERT_TRUE(planes) << planes.error().message;
  for (std::int16_t i = -1; i < 3; ++i) EXPECT_EQ(planes->find(i)->samples, plane(640, 500, 100 + i)) << "layer channel " << i;
}

// A new composite written at its place after the rest, by another thread while the rest is written
// (as a run writes the composite it draws), is the whole writer's bytes: PSD and PSB, 8 and 16
// bits, grey and colour, the last band of rows short. The file's position is left where the rest
// ends. Planes that do not fit the canvas are refused before a byte is written, and a file that
// cannot be written gives its errno.
TEST(Writer, ACompositeWrittenAtItsPlaceIsTheWholeWritersBytes) {
  testing_support::TempDir dir("psd-written");
  const auto path = dir.path() / "at.psd";
  for (const char* name : {"template.psd", "template.psb", "deep16.psd", "gray.psd", "large.psd"}) {
    SCOPED_TRACE(name);
    auto doc = read_fixture(name);
    const std::size_t row = (std::size_t{doc.width} * doc.depth + 7) / 8;
    std::vector<std::vector<std::uint8_t>> planes;
    for (std::uint16_t c = 0; c < doc.channels; ++c) planes.push_back(patterned_plane(row, doc.height, 3 + c));
    doc.new_composite.emplace(planes);
    const auto whole = psd::write_document(doc);
    ASSERT_TRUE(whole) << whole.error().message;

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::uint64_t head_size = 0;
    std::optional<core::Result<std::uint64_t, psd::WriteFailure>> composite;
    std::thread drawer;
    const auto head = psd::write_document_head_to(doc, fd, [&](std::uint64_t size) {
      head_size = size;
      drawer = std::thread([&, size] { composite = psd::write_composite_at(doc, planes, fd, size); });
    });
    if (drawer.joinable()) drawer.join();
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    ASSERT_TRUE(head) << head.error().error.message;
    ASSERT_TRUE(composite && *composite) << (composite ? composite->error().error.message : "not written");
    EXPECT_EQ(**composite, whole->size());
    EXPECT_EQ(position, static_cast<off_t>(head_size));
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == *whole);

    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    auto short_row = planes;
    short_row.back().pop_back();
    auto missing = planes;
    missing.pop_back();
    for (const auto* wrong : {&short_row, &missing}) {
      const auto refused = psd::write_composite_at(doc, *wrong, fd, 100);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().system, 0);
    }
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto unwritable = psd::write_composite_at(doc, planes, fd, 0);
    ::close(fd);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().system, EBADF);
  }
}

TEST(Writer, RefusesWhatTheDocumentCannotHold) {
  auto doc = read_fixture("template.psd");
  auto* l = find_mut(doc.layers, "Overlaid");
  l->new_pixels.emplace();
  l->new_pixels->push_back({0, std::vector<std::uint8_t>(3, 0)});
  auto out = psd::write_document(doc);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, psd::ErrorCode::Invalid);

  // A move keeps the stored channels; a new size without new pixels cannot.
  auto moved = read_fixture("template.psd");
  auto* m = find_mut(moved.layers, "Overlaid");
  m->rect = {m->rect.top + 3, m->rect.left + 4, m->rect.bottom + 3, m->rect.right + 4};
  m->modified = true;
  const auto again = psd::read_document(psd::write_document(moved).value()).value();
  EXPECT_EQ(psd::bounds(by_name(again.layers, "Overlaid")->rect), (std::array<std::int64_t, 4>{9, 73, 20, 20}));
  m->rect.right += 1;
  out = psd::write_document(moved);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, psd::ErrorCode::Invalid);

  auto doc2 = read_fixture("template.psd");
  doc2.new_composite.emplace(1, std::vector<std::uint8_t>(1));
  EXPECT_FALSE(psd::write_document(doc2));
  EXPECT_FALSE(psd::write_document(psd::Document{}));
}

// A file whose layers carry no 'lyid' is written without one: ids are the file's own.
TEST(Writer, LayersWithoutIdsStayWithout) {
  auto doc = read_fixture("offsets.psd");
  doc.layers[0].name = "moved";
  doc.layers[0].modified = true;
  const auto again = psd::read_document(psd::write_document(doc).value()).value();
  EXPECT_EQ(again.layers[0].name, "moved");
  EXPECT_FALSE(again.layers[0].id.has_value());
  EXPECT_EQ(again.layers[0].block("lyid"), nullptr);
  // The engine's ids of such layers come from their places, the same before and after the save.
  EXPECT_EQ(psd::engine_id(doc.layers[0]), (std::uint64_t{1} << 32) + 1);
  EXPECT_EQ(psd::engine_id(again.layers[0]), psd::engine_id(doc.layers[0]));
  EXPECT_EQ(psd::engine_id(again.layers[1]), std::uint64_t{1} << 32);
  EXPECT_EQ(psd::engine_id(*read_fixture("template.psd").find(11)), 11U);
}

}  // namespace

namespace {

// Text edits and a moved placement are written into their blocks; ag-psd and we read them back.
TEST(Writer, TextAndPlacementChanges) {
  for (const char* name : {"template.psd", "template.psb"}) {
    SCOPED_TRACE(name);
    auto doc = read_fixture(name);
    auto* head = find_mut(doc.layers, "Headline");
    head->text->text = "فروش ویژه\nامروز";
    head->text->styles[0].size = 16;
    head->text->styles[0].color = psd::Color{0, 0, 255};
    head->text->transform.tx = 30;
    head->modified = true;
    auto* title = find_mut(doc.layers, "عنوان");
    title->text->text = "سلام";  // shorter than its two runs
    title->text->fonts[static_cast<std::size_t>(title->text->styles[0].font)].postscript_name = "Vazirmatn-Black";
    title->modified = true;
    auto* frame = find_mut(doc.layers, "Logo frame");
    frame->smart_object->quad = {0, 0, 40, 0, 40, 40, 0, 40};
    frame->smart_object->width = 40;
    frame->smart_object->height = 40;
    frame->modified = true;

    const auto out = psd::write_document(doc);
    ASSERT_TRUE(out) << out.error().message;
    const auto again = psd::read_document(*out).value();
    const auto* h = by_name(again.layers, "Headline");
    ASSERT_TRUE(h && h->text);
    EXPECT_EQ(h->text->text, "فروش ویژه\nامروز");
    EXPECT_DOUBLE_EQ(h->text->styles[0].size, 16);
    EXPECT_EQ(h->text->styles[0].length, 16U);  // 15 characters and the closing return
    EXPECT_NEAR(h->text->styles[0].color->b, 255, 0.01);
    EXPECT_DOUBLE_EQ(h->text->transform.tx, 30);
    EXPECT_EQ(h->text->primary_font(), "ArialMT");
    const auto* t = by_name(again.layers, "عنوان");
    ASSERT_TRUE(t && t->text);
    EXPECT_EQ(t->text->text, "سلام");
    // The last run takes up the change of length: the four letters keep their run, the closing
    // return the second.
    ASSERT_EQ(t->text->styles.size(), 2U);
    EXPECT_EQ(t->text->styles[0].length, 4U);
    EXPECT_EQ(t->text->styles[1].length, 1U);
    EXPECT_EQ(t->text->primary_font(), "Vazirmatn-Black");
    const auto* f = by_name(again.layers, "Logo frame");
    EXPECT_EQ(f->smart_object->quad, (std::array<double, 8>{0, 0, 40, 0, 40, 40, 0, 40}));
    EXPECT_EQ(f->smart_object->width, 40);

    testing_support::TempDir dir("psd-text");
    const std::string seen = Fixtures::get().agpsd_read(dir.write(std::string("t") + (doc.psb ? ".psb" : ".psd"), *out));
    EXPECT_NE(seen.find("\"text\":\"فروش ویژه\\nامروز\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"text\":\"سلام\""), std::string::npos) << seen;
  }
}

}  // namespace

namespace {

// A grey document's titles (colour_modes.js): the text engine keeps one's colour as a grey (its
// level) and the other's in CMYK inks. The grey is read as the document's own and written back in
// that form when the title changes; the inks are not read, and the warning that says so counts.
TEST(Writer, AGreyDocumentsTextColoursAreReadAndWrittenInTheirForm) {
  testing_support::TempDir dir("psd-grey-texts");
  const std::string script = std::filesystem::path(PSD_FIXTURES_SCRIPT).parent_path() / "colour_modes.js";
  ASSERT_FALSE(psd_test::run("'" + std::string(PSD_NODE) + "' '" + script + "' grey '" + dir.path().string() + "'").starts_with("FAILED"));
  auto doc = psd::read_document(psd_test::slurp(dir / "grey-texts.psd"));
  ASSERT_TRUE(doc) << doc.error().message;
  psd::Layer* grey = doc->find(2);
  const psd::Layer* inked = doc->find(3);
  ASSERT_TRUE(grey && grey->text && inked && inked->text);
  const auto is_grey = [](const std::optional<psd::Color>& c, double level) {
    return c && c->grey && std::abs(c->r - level) < 0.01 && c->g == c->r && c->b == c->r;
  };
  EXPECT_TRUE(is_grey(grey->text->styles.at(0).color, 90));
  EXPECT_FALSE(inked->text->styles.at(0).color);
  std::vector<std::string> named;
  for (const auto& w : doc->warnings)
    if (w.find(psd::phrase::kColourModelNotRead) != std::string::npos) {
      named.push_back(w.substr(0, w.find(':')));
      const auto kind = psd::classify_warning(w);
      EXPECT_TRUE(kind && psd::leaves_out(*kind)) << w;
    }
  EXPECT_EQ(named, std::vector<std::string>{"layer \"Inked title\" (id 3)"});

  grey->text->replace_text("Sold");
  grey->text->styles[0].color = psd::Color{60, 60, 60, true};
  grey->modified = true;
  const auto out = psd::write_document(*doc);
  ASSERT_TRUE(out) << out.error().message;
  const auto again = psd::read_document(*out);
  ASSERT_TRUE(again) << again.error().message;
  const psd::Layer* written = again->find(2);
  ASSERT_TRUE(written && written->text);
  EXPECT_TRUE(is_grey(written->text->styles.at(0).color, 60));
  const auto* fill = written->text->engine.at({"EngineDict", "StyleRun", "RunArray"});
  ASSERT_TRUE(fill && !fill->array.empty());
  const auto* type = fill->array[0].at({"StyleSheet", "StyleSheetData", "FillColor", "Type"});
  ASSERT_TRUE(type);
  EXPECT_EQ(type->number, 0);
}

}  // namespace

namespace {

// Titles of several runs given new words (titles.js): the file written holds each in one style
// run of its first run's style and one paragraph run of its first paragraph's settings, as this
// reader and ag-psd read it; the same words keep their runs.
TEST(Writer, ReplacedTitlesAreWrittenInOneRun) {
  testing_support::TempDir dir("psd-titles");
  const std::string script = std::filesystem::path(PSD_FIXTURES_SCRIPT).parent_path() / "titles.js";
  const std::string node = std::string("'") + PSD_NODE + "' '" + script + "' ";
  ASSERT_FALSE(psd_test::run(node + "write '" + dir.path().string() + "'").starts_with("FAILED"));
  auto doc = psd::read_document(psd_test::slurp(dir / "titles.psd"));
  ASSERT_TRUE(doc) << doc.error().message;
  struct Case {
    std::uint32_t id;
    const char* text;
    std::uint32_t units;  // UTF-16 units of the text
    std::size_t runs, paragraphs;  // after the change
    const char* font;
    std::array<int, 3> colour;
    const char* justification;
  };
  const Case cases[] = {
      {10, "تخفیف ویژهٔ زمستان", 18, 1, 1, "Vazir-Black", {20, 20, 20}, "right"},
      {11, "فروش فوق‌العاده امروز", 21, 1, 1, "Vazir-Bold", {220, 20, 20}, "right"},
  };
  for (const auto& c : cases) {
    psd::Layer* l = doc->find(c.id);
    ASSERT_TRUE(l && l->text);
    ASSERT_EQ(l->text->styles.size(), 3U);
    l->text->replace_text(c.text);
    l->modified = true;
  }
  const auto out = psd::write_document(*doc);
  ASSERT_TRUE(out) << out.error().message;
  const auto again = psd::read_document(*out);
  ASSERT_TRUE(again) << again.error().message;
  const std::string seen = psd_test::run(node + "runs '" + dir.write("replaced.psd", *out).string() + "'");
  const auto ag = nlohmann::json::parse(seen, nullptr, false);
  ASSERT_TRUE(ag.is_array()) << seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const psd::Layer* l = again->find(c.id);
    ASSERT_TRUE(l && l->text);
    const psd::TextData& t = *l->text;
    EXPECT_EQ(t.text, c.text);
    ASSERT_EQ(t.styles.size(), 1U);
    ASSERT_EQ(t.paragraphs.size(), 1U);
    // The run covers the text and the closing return the file ends it with.
    EXPECT_EQ(t.styles[0].length, c.units + 1);
    EXPECT_EQ(t.paragraphs[0].length, c.units + 1);
    EXPECT_EQ(t.primary_font(), c.font);
    ASSERT_TRUE(t.styles[0].color);
    EXPECT_NEAR(t.styles[0].color->r, c.colour[0], 1);
    EXPECT_NEAR(t.styles[0].color->g, c.colour[1], 1);
    EXPECT_NEAR(t.styles[0].color->b, c.colour[2], 1);
    EXPECT_EQ(t.paragraphs[0].justification, 1);  // right

    const auto read = std::find_if(ag.begin(), ag.end(), [&](const auto& x) { return x["id"] == c.id; });
    ASSERT_NE(read, ag.end()) << seen;
    EXPECT_EQ((*read)["text"], c.text);
    ASSERT_EQ((*read)["styles"].size(), c.runs) << seen;
    EXPECT_EQ((*read)["styles"][0]["font"], c.font);
    EXPECT_EQ((*read)["styles"][0]["colour"], (nlohmann::json{c.colour[0], c.colour[1], c.colour[2]}));
    ASSERT_EQ((*read)["paragraphs"].size(), c.paragraphs) << seen;
    EXPECT_EQ((*read)["paragraphs"][0]["justification"], c.justification);
  }

  // The same words keep the three runs and both paragraphs.
  auto kept = psd::read_document(psd_test::slurp(dir / "titles.psd"));
  ASSERT_TRUE(kept);
  psd::Layer* faces = kept->find(10);
  const psd::TextData before = *faces->text;
  faces->text->replace_text(before.text);
  EXPECT_EQ(faces->text->styles, before.styles);
  EXPECT_EQ(faces->text->paragraphs, before.paragraphs);
}

// The record's own fields, each written and read back.
TEST(Writer, RecordFields) {
  auto doc = read_fixture("template.psd");
  auto* l = find_mut(doc.layers, "Overlaid");
  l->blend_key = "mul ";
  l->clipping = true;
  l->fill_opacity = 40;
  l->flags |= 1;  // protect transparency
  l->modified = true;
  auto* g = find_mut(doc.layers, "Outer");
  g->section = psd::Section::ClosedFolder;
  g->modified = true;
  const auto again = psd::read_document(psd::write_document(doc).value()).value();
  const auto* o = by_name(again.layers, "Overlaid");
  EXPECT_EQ(o->blend_key, "mul ");
  EXPECT_TRUE(o->clipping);
  EXPECT_EQ(o->fill_opacity, 40);
  EXPECT_TRUE(o->transparency_protected());
  ASSERT_TRUE(o->effects && o->effects->color_overlay());
  EXPECT_EQ(by_name(again.layers, "Outer")->section, psd::Section::ClosedFolder);
  EXPECT_EQ(by_name(again.layers, "Outer")->children.size(), 2U);
}

// PackBits as the format describes it, written plainly: a repeat for three or more equal
// samples (up to 128), otherwise up to 128 samples copied, stopping where a repeat begins. The
// encoder must give these bytes exactly, so that files written before and after stay alike.
std::string plain_pack_bits(std::string_view row) {
  std::string out;
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out += static_cast<char>(257 - run);
      out += row[i];
      i += run;
      continue;
    }
    std::size_t end = i;
    while (end < row.size() && end - i < 128 &&
           !(end + 2 < row.size() && row[end] == row[end + 1] && row[end] == row[end + 2]))
      ++end;
    out += static_cast<char>(end - i - 1);
    out.append(row.substr(i, end - i));
    i = end;
  }
  return out;
}

TEST(Writer, PackBitsRows) {
  std::vector<std::string> rows = {"", "a", "aa", "aaa", "ab", "aab", "abb", "abbb", "aaab", std::string(128, 'x'),
                                   std::string(129, 'x'), std::string(130, 'x') + "y", std::string(300, 'z')};
  std::string literal;
  for (int k = 0; k < 300; ++k) literal += static_cast<char>(k * 7);
  for (std::size_t len : {1, 15, 16, 17, 18, 127, 128, 129, 130, 257, 300}) rows.push_back(literal.substr(0, len));
  // Repeats starting right after a block of sixteen, and at the last two samples of a row.
  rows.push_back(literal.substr(0, 16) + "qqq" + literal.substr(20, 40));
  rows.push_back(literal.substr(0, 40) + "qq");
  rows.push_back(literal.substr(0, 126) + "qqq");
  // A row that ends in two equal samples followed, past its end, by a third (here the string's
  // terminating zero; in a plane, the next row's first sample): no repeat may be found there.
  rows.push_back(literal.substr(1, 14) + std::string(2, '\0'));
  // Long rows like a layer's: noise with repeats of every length.
  std::uint32_t seed = 12345;
  for (int r = 0; r < 200; ++r) {
    std::string row;
    const std::size_t len = 1 + (seed = seed * 1103515245 + 12345) % 2000;
    while (row.size() < len) {
      seed = seed * 1103515245 + 12345;
      const std::size_t repeat = (seed >> 8) % 4 == 0 ? 1 + (seed >> 12) % 200 : 1;
      row.append(std::min(repeat, len - row.size()), static_cast<char>((seed >> 20) % (r % 3 == 0 ? 3 : 256)));
    }
    rows.push_back(row);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size());
    std::string packed = "prefix";
    psd::pack_bits(row, packed);
    ASSERT_EQ(packed.substr(0, 6), "prefix");
    EXPECT_EQ(packed.substr(6), plain_pack_bits(row));
    std::string back(row.size(), '\0');
    EXPECT_EQ(psd::unpack_bits(reinterpret_cast<const unsigned char*>(packed.data() + 6), packed.size() - 6,
                               reinterpret_cast<unsigned char*>(back.data()), back.size()),
              static_cast<std::ptrdiff_t>(row.size()));
    EXPECT_EQ(back, row);
  }
}

// PackBits read a packet at a time, with every check, as the reader must answer.
std::ptrdiff_t plain_unpack_bits(std::string_view src, std::string& out, std::size_t want) {
  std::size_t in = 0;
  out.clear();
  while (in < src.size() && out.size() < want) {
    const auto header = static_cast<unsigned char>(src[in++]);
    if (header < 128) {
      if (header + 1U > src.size() - in) return -1;
      out.append(src.substr(in, std::min<std::size_t>(header + 1U, want - out.size())));
      in += header + 1U;
    } else if (header > 128) {
      if (in >= src.size()) return -1;
      out.append(std::min<std::size_t>(257U - header, want - out.size()), src[in++]);
    }
  }
  return static_cast<std::ptrdiff_t>(out.size());
}

// Rows cut short, damaged or asked for at another width read as the plain reader reads them, and
// nothing is written past the width asked for, however long the packets near the end.
TEST(Writer, UnpackBitsOfDamagedAndCutRows) {
  std::string literal;
  for (int k = 0; k < 600; ++k) literal += static_cast<char>(k * 13 + 1);
  std::vector<std::string> packed;
  for (const std::string& row : {literal.substr(0, 300), std::string(400, 'q') + literal.substr(0, 200),
                                 literal.substr(0, 127) + std::string(129, 'r') + literal.substr(0, 140)})
    packed.push_back(plain_pack_bits(row));
  // A literal that promises more bytes than follow, a run without its byte, the no-op header.
  packed.push_back(std::string(1, '\x7f') + literal.substr(0, 100));
  packed.push_back(plain_pack_bits(literal.substr(0, 200)) + std::string(1, '\x81'));
  packed.push_back(std::string(3, '\x80') + plain_pack_bits(literal.substr(0, 250)));
  std::uint32_t seed = 99;
  for (int r = 0; r < 60; ++r) {  // random bytes: packets of every kind and length, mostly damaged
    std::string bytes;
    const std::size_t len = (seed = seed * 1103515245 + 12345) % 700;
    for (std::size_t i = 0; i < len; ++i) bytes += static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    packed.push_back(bytes);
  }
  constexpr char kGuard = '\x5a';
  for (const std::string& src : packed)
    for (const std::size_t want : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                                   std::size_t{129}, std::size_t{200}, std::size_t{300}, std::size_t{1000}}) {
      SCOPED_TRACE(testing::Message() << src.size() << " bytes, " << want << " wanted");
      std::string expected;
      const std::ptrdiff_t plain = plain_unpack_bits(src, expected, want);
      std::string out(want + 160, kGuard);
      const std::ptrdiff_t got = psd::unpack_bits(reinterpret_cast<const unsigned char*>(src.data()), src.size(),
                                                  reinterpret_cast<unsigned char*>(out.data()), want);
      ASSERT_EQ(got, plain);
      if (got >= 0) {
        EXPECT_EQ(out.substr(0, static_cast<std::size_t>(got)), expected);
      }
      EXPECT_EQ(out.find_first_not_of(kGuard, want), std::string::npos);
    }
}

}  // namespace
