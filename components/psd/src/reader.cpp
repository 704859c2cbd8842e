// The file's structure: header, colour-mode data, image resources, the layer and mask section
// (records, channel data spans, global blocks) and the composite's place. No pixel is decoded.

#include <algorithm>
#include <array>
#include <string>

#include "core/try.hpp"
#include "internal.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"

namespace psd {

using detail::Cursor;
using detail::fail;

namespace detail {

bool long_length_key(std::string_view key) noexcept {
  static constexpr std::array<std::string_view, 13> keys{"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                         "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool source_only_key(std::string_view key) noexcept {
  return key == "Lr16" || key == "Lr32" || key == "Layr" || key == "lnk2" || key == "lnkD" || key == "lnk3";
}

bool read_blocks(Cursor& c, bool psb, std::vector<TaggedBlock>& out) {
  while (c.left() >= 12) {
    // Writers pad blocks to two or four bytes, inside the length or after it.
    while (c.left() >= 12 && c.peek(1)[0] == '\0') c.skip(1);
    if (c.left() < 12) break;
    const auto sig = c.peek(4);
    if (sig != "8BIM" && sig != "8B64") return false;
    TaggedBlock b;
    b.signature = std::string(c.take(4));
    b.key = std::string(c.take(4));
    b.long_length = psb && long_length_key(b.key);
    const std::uint64_t len = b.long_length ? c.u64() : c.u32();
    if (c.failed() || len > c.left()) return false;
    b.span = {c.offset(), len};
    // The layer data of deep files and the embedded files stay in the source; they are read
    // from there by their spans.
    const auto data = c.take(len);
    if (!source_only_key(b.key)) b.data = std::string(data);
    out.push_back(std::move(b));
  }
  return !c.failed();
}

}  // namespace detail

namespace {

// The keys of blocks known not to change the still picture, each with why: what a file keeps for
// its editor, or what the picture is read from elsewhere. A block of any other key that is not read
// is named as changing the picture, so that a kind of block never seen before sends its file to be
// looked at until it is read or listed here.
struct KeptKey {
  std::string_view key, why;
};
constexpr auto kKeptKeys = std::to_array<KeptKey>({
    {"luni", "the layer's name"},
    {"lyid", "the layer's id"},
    {"lclr", "the layer's colour tag in the editor's panel"},
    {"lspf", "the layer's protection flags"},
    {"fxrp", "the reference point the editor moves effects by"},
    {"lnsr", "where the layer's name came from"},
    {"lyvr", "the version of the program that wrote the layer"},
    {"cinf", "a record of the writer's own drawing of the layer"},
    {"shmd", "metadata"},
    {"Anno", "annotations, which are not drawn"},
    {"anFX", "the timeline's effects, not those of the still picture"},
    {"vogk", "a live shape's origin: the path itself is read"},
    {"PxSc", "the settings of a pixel source"},
    {"tySh", "the old text record, written beside the one read"},
    {"plLd", "the old placed-layer record, written beside the one read"},
    {"lnkE", "links to files outside the document: the layers' stored pixels are drawn"},
    {"artd", "the document's artboard settings: each board's own record is read"},
    {"Txt2", "the text engine's data shared by every text: each text's own record is read"},
    {"FMsk", "the filter mask of the editor's session"},
    {"LMsk", "the editor's display of masks"},
    {"FEid", "the masks of smart filters, which the smart objects' stored pixels show"},
    {"FXid", "the masks of smart filters, which the smart objects' stored pixels show"},
    {"Mt16", "saved transparency: the composite and the layers are read"},
    {"Mt32", "saved transparency: the composite and the layers are read"},
    {"Mtrn", "saved transparency: the composite and the layers are read"},
    {"CAI ", "provenance"},
    {"GenI", "how generated content was made"},
    {"OCIO", "the editor's colour-pipeline settings"},
});

bool keeps_picture(std::string_view key) {
  return std::any_of(kKeptKeys.begin(), kKeptKeys.end(), [&](const KeptKey& k) { return k.key == key; });
}

// A run of pixels at least this long puts what follows it on another page.
constexpr std::uint64_t kFarApart = 64 * 1024;

// The compression code at the head of `run` bytes of pixels, the cursor moved past it. Before a
// long run it is read from the file, not through the mapping: the pixels are skipped, and the
// pages around the code need not be mapped for two bytes.
std::uint16_t code_at(Cursor& c, const Document& doc, std::uint64_t run) {
  if (run < kFarApart || !doc.source) return c.u16();
  unsigned char be[2] = {0, 0};
  if (!c.need(2) || !doc.source->read_at(c.offset(), be, 2)) {
    c.fail();
    return 0;
  }
  c.skip(2);
  return static_cast<std::uint16_t>(be[0] << 8 | be[1]);
}

// Whether a smart object among `layers` (or in their groups) keeps a filter list.
bool has_smart_filters(const std::vector<Layer>& layers) {
  return std::any_of(layers.begin(), layers.end(), [](const Layer& l) {
    return (l.smart_object && l.smart_object->filters) || has_smart_filters(l.children);
  });
}

struct Reader {
  Document& doc;
  const Limits& limits;
  detail::Unread unread;

  core::Result<void, Error> resources(Cursor c) {
    while (c.left() >= 12) {
      const auto sig = c.take(4);
      if (sig != "8BIM" && sig != "MeSa" && sig != "AgHg" && sig != "PHUT" && sig != "DCSR")
        return fail(ErrorCode::Damaged, "image resource without its signature", c.offset() - 4);
      Resource r;
      r.id = c.u16();
      const std::uint8_t n = c.u8();
      r.name = std::string(c.take(n));
      if ((n + 1) % 2) c.skip(1);
      const std::uint32_t len = c.u32();
      if (c.failed() || len > c.left()) return fail(ErrorCode::Damaged, "image resource runs past its section", c.offset());
      r.data = std::string(c.take(len));
      if (len % 2 && !c.at_end()) c.skip(1);
      if (r.id == 0x03ED && r.data.size() >= 16) {
        Cursor res(r.data);
        doc.resolution_x = res.u32() / 65536.0;
        res.skip(4);
        doc.resolution_y = res.u32() / 65536.0;
      }
      doc.resources.push_back(std::move(r));
    }
    return {};
  }

  core::Result<Layer, Error> record(Cursor& c, std::size_t index) {
    Layer l;
    const std::uint64_t start = c.offset();
    l.rect.top = c.i32();
    l.rect.left = c.i32();
    l.rect.bottom = c.i32();
    l.rect.right = c.i32();
    const std::uint16_t nch = c.u16();
    const unsigned info_size = doc.psb ? 10 : 6;
    if (c.failed() || nch > 56 || std::uint64_t{nch} * info_size > c.left())
      return fail(ErrorCode::Damaged, "layer record " + std::to_string(index) + " has an impossible channel count", start);
    l.channels.resize(nch);
    for (auto& ch : l.channels) {
      ch.id = c.i16();
      ch.length = doc.psb ? c.u64() : c.u32();
    }
    if (c.take(4) != "8BIM") return fail(ErrorCode::Damaged, "layer record " + std::to_string(index) + " without its blend signature", c.offset());
    l.blend_key = std::string(c.take(4));
    l.opacity = c.u8();
    l.clipping = c.u8() != 0;
    l.flags = c.u8();
    c.skip(1);
    const std::uint32_t extra_len = c.u32();
    if (c.failed() || extra_len > c.left())
      return fail(ErrorCode::Damaged, "layer record " + std::to_string(index) + " runs past the layer section", c.offset());
    Cursor extra = c.sub(extra_len);
    const std::uint32_t mask_len = extra.u32();
    Cursor mask = extra.sub(mask_len);
    if (mask_len > 0) {
      Mask m;
      m.raw = std::string(mask.data());
      m.rect.top = mask.i32();
      m.rect.left = mask.i32();
      m.rect.bottom = mask.i32();
      m.rect.right = mask.i32();
      m.default_color = mask.u8();
      m.flags = mask.u8();
      // The mask parameters follow the flags or the real mask, depending on the writer; the sizes tell.
      const auto params = [&](Cursor& p) {
        const std::uint8_t pf = p.u8();
        if (pf & 1) m.user_density = p.u8();
        if (pf & 2) m.user_feather = p.f64();
        if (pf & 4) m.vector_density = p.u8();
        if (pf & 8) m.vector_feather = p.f64();
      };
      std::size_t param_size = 0;
      if (m.flags & 0x10 && mask.left() > 0) {
        const auto pf = static_cast<std::uint8_t>(mask.peek(1)[0]);
        param_size = 1 + ((pf & 1) ? 1 : 0) + ((pf & 2) ? 8 : 0) + ((pf & 4) ? 1 : 0) + ((pf & 8) ? 8 : 0);
      }
      if (mask.left() >= 18 + param_size) {
        m.real_flags = mask.u8();
        m.real_default_color = mask.u8();
        Rect r;
        r.top = mask.i32();
        r.left = mask.i32();
        r.bottom = mask.i32();
        r.right = mask.i32();
        m.real_rect = r;
        if (param_size) params(mask);
      } else if (param_size && mask.left() >= param_size) {
        params(mask);
      }
      if (mask.failed()) return fail(ErrorCode::Damaged, "layer " + std::to_string(index) + " has unreadable mask data", mask.offset());
      l.mask = std::move(m);
    }
    const std::uint32_t ranges_len = extra.u32();
    l.blending_ranges = std::string(extra.take(ranges_len));
    const std::uint8_t name_len = extra.u8();
    l.pascal_name = std::string(extra.take(name_len));
    const std::size_t padded = (std::size_t{name_len} + 1 + 3) & ~std::size_t{3};
    extra.skip(std::min<std::size_t>(padded - name_len - 1, extra.left()));
    l.name = detail::latin1_to_utf8(l.pascal_name);
    if (extra.failed()) return fail(ErrorCode::Damaged, "layer record " + std::to_string(index) + " is cut short", extra.offset());
    if (!detail::read_blocks(extra, doc.psb, l.blocks))
      return fail(ErrorCode::Damaged, "a tagged block of layer " + std::to_string(index) + " runs past its record", extra.offset());
    l.record = {start, c.offset() - start};
    PELMORA_TRY(detail::interpret_blocks(l, doc, limits, unread, doc.warnings));
    return l;
  }

  // The layer info: a count, the records, then each record's channels in order.
  core::Result<void, Error> layer_info(Cursor c) {
    if (c.size() == 0) return {};
    const std::int16_t raw_count = c.i16();
    if (c.failed()) return fail(ErrorCode::Damaged, "layer info is cut short", c.offset());
    doc.composite.has_alpha = raw_count < 0;
    const std::uint32_t count = static_cast<std::uint32_t>(raw_count < 0 ? -raw_count : raw_count);
    if (count > limits.max_layers) return fail(ErrorCode::TooLarge, "too many layers: " + std::to_string(count), c.offset());
    // The smallest record takes 34 bytes (no channels, empty name).
    if (std::uint64_t{count} * 34 > c.left())
      return fail(ErrorCode::Damaged, "the layer count " + std::to_string(count) + " does not fit the layer section", c.offset());
    std::vector<Layer> flat;
    flat.reserve(count);
    // Nesting is bounded as the records come, before the rest of a deep file is read.
    std::size_t open = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto l = PELMORA_TRY(record(c, i));
      l.index = i;
      if (l.section == Section::End && ++open > limits.max_group_depth)
        return fail(ErrorCode::TooLarge, "groups nested deeper than " + std::to_string(limits.max_group_depth), l.record.offset);
      if ((l.section == Section::OpenFolder || l.section == Section::ClosedFolder) && open > 0) --open;
      flat.push_back(std::move(l));
    }
    for (auto& l : flat) {
      const std::uint64_t start = c.offset();
      for (auto& ch : l.channels) {
        if (ch.length > c.left())
          return fail(ErrorCode::Damaged, "channel data of layer \"" + l.name + "\" runs past the layer section", c.offset());
        ch.data = {c.offset(), ch.length};
        if (ch.length >= 2) {
          const std::uint16_t code = code_at(c, doc, ch.length);
          if (c.failed()) return fail(ErrorCode::Damaged, "channel data cut short", ch.data.offset);
          c.skip(ch.length - 2);
          if (code > 3) return fail(ErrorCode::Unsupported, "unknown channel compression " + std::to_string(code), ch.data.offset);
          ch.compression = static_cast<Compression>(code);
        } else {
          c.skip(ch.length);
        }
      }
      l.channel_data = {start, c.offset() - start};
    }
    doc.layer_records = flat.size();
    return tree(std::move(flat));
  }

  // File order is bottom first; an end marker opens a group that its header record closes.
  core::Result<void, Error> tree(std::vector<Layer> flat) {
    struct Open {
      std::vector<Layer> children;
      RawRecord end;
    };
    std::vector<Open> stack(1);
    for (auto& l : flat) {
      if (l.section == Section::End) {
        if (stack.size() > limits.max_group_depth)
          return fail(ErrorCode::TooLarge, "groups nested deeper than " + std::to_string(limits.max_group_depth), l.record.offset);
        Open o;
        o.end = {l.record, l.channel_data, l.name};
        stack.push_back(std::move(o));
        continue;
      }
      if (l.section == Section::OpenFolder || l.section == Section::ClosedFolder) {
        l.kind = LayerKind::Group;
        if (stack.size() > 1) {
          l.children = std::move(stack.back().children);
          l.group_end = stack.back().end;
          stack.pop_back();
        } else {
          doc.warnings.push_back("group \"" + l.name + "\"" + std::string(phrase::kGroupNoEnd));
        }
      }
      stack.back().children.push_back(std::move(l));
    }
    while (stack.size() > 1) {
      doc.warnings.push_back(std::string(phrase::kGroupEndAlone) + "; its layers are read one level up");
      auto orphans = std::move(stack.back().children);
      stack.pop_back();
      for (auto& o : orphans) stack.back().children.push_back(std::move(o));
    }
    doc.layers = std::move(stack.back().children);
    // Topmost first at every level.
    const auto reverse = [](auto& self, std::vector<Layer>& v) -> void {
      std::reverse(v.begin(), v.end());
      for (auto& l : v) self(self, l.children);
    };
    reverse(reverse, doc.layers);
    return {};
  }

  core::Result<void, Error> layer_and_mask(Cursor s) {
    doc.layer_mask_section = {s.offset(), s.size()};
    if (s.size() == 0) return {};
    const std::uint64_t info_len = doc.psb ? s.u64() : s.u32();
    if (s.failed() || info_len > s.left()) return fail(ErrorCode::Damaged, "layer info length runs past its section", s.offset());
    Cursor info = s.sub(info_len);
    doc.layer_info = {info.offset(), info.size()};
    if (!limits.layers) {
      if (info.size() >= 2) doc.composite.has_alpha = info.i16() < 0;
      return {};
    }
    PELMORA_TRY(layer_info(info));
    if (s.left() >= 4) {
      const std::uint32_t gm = s.u32();
      if (gm > s.left()) return fail(ErrorCode::Damaged, "global mask info runs past its section", s.offset());
      doc.global_mask = {s.offset(), gm};
      s.skip(gm);
    }
    if (!detail::read_blocks(s, doc.psb, doc.global_blocks))
      return fail(ErrorCode::Damaged, "a global tagged block runs past the layer section", s.offset());
    for (auto& b : doc.global_blocks) {
      const std::uint64_t data_at = b.span.offset;
      if (b.key == "Lr16" || b.key == "Lr32" || b.key == "Layr") {
        b.understood = true;
        if (doc.layer_records == 0 && doc.layers.empty()) {
          doc.layers_16 = b.key != "Layr";
          Cursor sub(doc.bytes(b.span), data_at);
          PELMORA_TRY(layer_info(sub));
        }
      } else if (b.key == "Patt" || b.key == "Pat2" || b.key == "Pat3") {
        b.understood = true;  // the patterns are read when a fill draws one
      } else if (b.key == "lnk2" || b.key == "lnkD" || b.key == "lnk3") {
        b.understood = true;
        PELMORA_TRY(detail::read_linked_files(b, doc, limits));
      } else if ((b.key == "FEid" || b.key == "FXid") && has_smart_filters(doc.layers)) {
        b.understood = true;  // the masks of the smart filters read from the placements
      } else {
        unread.note(b.key);
      }
    }
    return {};
  }
};

}  // namespace

static core::Result<Document, Error> read_document_unguarded(SourcePtr bytes, const Limits& limits) {
  if (!bytes) return fail(ErrorCode::Invalid, "no bytes");
  Document doc;
  doc.source = bytes;
  Cursor c(bytes->view());
  if (c.take(4) != "8BPS") return fail(ErrorCode::NotLayered, "not a layered file (no 8BPS signature)");
  const std::uint16_t version = c.u16();
  if (c.failed()) return fail(ErrorCode::Damaged, "header cut short");
  if (version != 1 && version != 2) return fail(ErrorCode::NotLayered, "unknown file version " + std::to_string(version), 4);
  doc.psb = version == 2;
  c.skip(6);
  doc.channels = c.u16();
  doc.height = c.u32();
  doc.width = c.u32();
  doc.depth = c.u16();
  const std::uint16_t mode = c.u16();
  if (c.failed()) return fail(ErrorCode::Damaged, "header cut short", c.offset());
  if (doc.channels < 1 || doc.channels > 56) return fail(ErrorCode::Damaged, "channel count " + std::to_string(doc.channels) + " out of range", 12);
  const std::uint32_t side = std::min(limits.max_side, doc.psb ? 300'000U : 30'000U);
  if (doc.width == 0 || doc.height == 0) return fail(ErrorCode::Damaged, "empty canvas", 14);
  // Said in one sentence naming the limit the canvas meets, in what it counts.
  const std::string canvas = "the canvas of " + std::to_string(doc.width) + " x " + std::to_string(doc.height) + " pixels ";
  if (doc.width > side || doc.height > side)
    return fail(ErrorCode::TooLarge, canvas + "is " + std::to_string(std::max(doc.width, doc.height)) + " pixels " +
                                         (doc.width > side ? "wide" : "tall") + ", over the limit of " + std::to_string(side) +
                                         " pixels a side", 14);
  if (std::uint64_t{doc.width} * doc.height > limits.max_pixels)
    return fail(ErrorCode::TooLarge, canvas + "holds " + std::to_string(std::uint64_t{doc.width} * doc.height) +
                                         " pixels, over the limit of " + std::to_string(limits.max_pixels) + " pixels", 14);
  if (doc.depth != 1 && doc.depth != 8 && doc.depth != 16 && doc.depth != 32)
    return fail(ErrorCode::Unsupported, "depth " + std::to_string(doc.depth) + " bits", 22);
  switch (mode) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9: doc.mode = static_cast<ColorMode>(mode); break;
    default: return fail(ErrorCode::Unsupported, "colour mode " + std::to_string(mode), 24);
  }

  const auto section = [&](unsigned len_bytes, const char* what) -> core::Result<Cursor, Error> {
    const std::uint64_t len = c.be(len_bytes);
    if (c.failed() || len > c.left())
      return fail(ErrorCode::Damaged, std::string(what) + " runs past the end of the file", c.offset());
    return c.sub(len);
  };
  auto cmd = PELMORA_TRY(section(4, "colour mode data"));
  doc.color_mode_data = {cmd.offset(), cmd.size()};
  auto res = PELMORA_TRY(section(4, "image resources"));
  doc.resources_span = {res.offset(), res.size()};
  Reader r{doc, limits, {}};
  PELMORA_TRY(r.resources(res));
  // The resources are copied out of the file: its pages are given back (a large colour profile's
  // would stay resident beside the copy).
  bytes->release_pages(res.offset(), res.size());
  auto lm = PELMORA_TRY(section(doc.psb ? 8 : 4, "the layer and mask section"));
  PELMORA_TRY(r.layer_and_mask(lm));
  if (c.left() >= 2) {
    const std::uint16_t code = code_at(c, doc, c.left());
    if (c.failed()) return fail(ErrorCode::Damaged, "the composite is cut short", c.offset());
    if (code > 3) return fail(ErrorCode::Unsupported, "unknown composite compression " + std::to_string(code), c.offset() - 2);
    doc.composite.compression = static_cast<Compression>(code);
    doc.composite.data = {c.offset() - 2, c.left() + 2};
  } else {
    // Kept, so that writing the document back loses no byte.
    doc.composite.data = {c.offset(), c.left()};
    doc.warnings.push_back(std::string(phrase::kNoComposite));
  }
  // A block not read is named as left out of the picture, but those known not to change it (what
  // a file keeps for its editor: names, tags, links, metadata), which are only named as kept.
  for (const auto& [key, count] : r.unread.keys) {
    const std::string places = std::to_string(count) + (count == 1 ? " place)" : " places)");
    if (key == "vstk")
      doc.warnings.push_back("block 'vstk' not read (" + places + ": the " + std::string(phrase::kVectorStrokeNotDrawn));
    else if (keeps_picture(key))
      doc.warnings.push_back("block '" + key + "' " + std::string(phrase::kKeptAsStored) + ", not read (" + places);
    else
      doc.warnings.push_back("block '" + key + "' not read (" + places + ": " + std::string(phrase::kBlockNotDrawn));
  }
  return doc;
}

core::Result<Document, Error> read_document(std::string bytes, const Limits& limits) {
  return read_document(Source::of_string(std::move(bytes)), limits);
}

core::Result<Document, Error> read_document(std::shared_ptr<const std::string> bytes, const Limits& limits) {
  if (!bytes) return fail(ErrorCode::Invalid, "no bytes");
  return read_document(Source::of_shared(std::move(bytes)), limits);
}

core::Result<Document, Error> read_document_file(const std::string& path, const Limits& limits) {
  auto source = PELMORA_TRY(Source::of_path(path));
  return read_document(std::move(source), limits);
}

core::Result<Document, Error> read_document(SourcePtr source, const Limits& limits) {
  // The structure is read by jumps over the pixels: only the pages it lies on are loaded.
  if (source) source->expect_scattered_reads(true);
  auto doc = detail::guard_memory([&] { return read_document_unguarded(source, limits); });
  if (source) source->expect_scattered_reads(false);
  if (source && !source->intact()) return core::unexpected(Source::changed_error());
  return doc;
}

}  // namespace psd
