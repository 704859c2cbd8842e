// Surgical writing: the new file is the source with only the changed parts written again.

#include "psd/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "internal.hpp"

namespace psd {

using detail::Cursor;
using detail::fail;
using detail::put_be;

namespace detail {

void write_block(std::string& out, const TaggedBlock& b, std::string_view data, bool psb) {
  out += b.signature.empty() ? "8BIM" : b.signature;
  out += b.key;
  // Written blocks are padded to four bytes inside their length.
  const std::size_t padded = (data.size() + 3) & ~std::size_t{3};
  put_be(out, padded, psb && long_length_key(b.key) ? 8 : 4);
  out += data;
  out.append(padded - data.size(), '\0');
}

std::optional<std::string> regenerate_block(const Layer& l, const TaggedBlock& b) {
  std::string out;
  if (b.key == "luni") {
    const std::string units = utf8_to_utf16be(l.name);
    put_be(out, units.size() / 2, 4);
    out += units;
    return out;
  }
  if (b.key == "lyid") {
    if (!l.id) return std::nullopt;
    put_be(out, *l.id, 4);
    return out;
  }
  if (b.key == "iOpa") {
    out.push_back(static_cast<char>(l.fill_opacity));
    out.append(3, '\0');
    return out;
  }
  if (b.key == "SoCo" && l.solid_color) {
    Cursor c(b.data);
    c.u32();  // descriptor version
    auto d = read_descriptor(c.data().substr(std::min(c.pos(), c.size())));
    if (!d) return std::nullopt;
    Descriptor clr;
    clr.class_id = "RGBC";
    const auto num = [](double v) {
      DescValue x;
      x.type = DescValue::Type::Double;
      x.tag = "doub";
      x.number = v;
      return x;
    };
    clr.items = {{"Rd  ", num(l.solid_color->r)}, {"Grn ", num(l.solid_color->g)}, {"Bl  ", num(l.solid_color->b)}};
    DescValue v;
    v.type = DescValue::Type::Descriptor;
    v.tag = "Objc";
    v.object = std::make_shared<Descriptor>(std::move(clr));
    bool placed = false;
    for (auto& [k, item] : d->items)
      if (k == "Clr ") {
        item = v;
        placed = true;
      }
    if (!placed) d->items.push_back({"Clr ", v});
    put_be(out, 16, 4);
    out += write_descriptor(*d);
    return out;
  }
  return std::nullopt;
}

std::string write_record(const Layer& l, bool psb, const std::vector<std::uint64_t>& lengths, const std::vector<std::int16_t>& ids) {
  std::string out;
  put_be(out, static_cast<std::uint32_t>(l.rect.top), 4);
  put_be(out, static_cast<std::uint32_t>(l.rect.left), 4);
  put_be(out, static_cast<std::uint32_t>(l.rect.bottom), 4);
  put_be(out, static_cast<std::uint32_t>(l.rect.right), 4);
  put_be(out, ids.size(), 2);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    put_be(out, static_cast<std::uint16_t>(ids[i]), 2);
    put_be(out, lengths[i], psb ? 8 : 4);
  }
  out += "8BIM";
  out += l.blend_key.size() == 4 ? l.blend_key : std::string("norm");
  out.push_back(static_cast<char>(l.opacity));
  out.push_back(l.clipping ? 1 : 0);
  out.push_back(static_cast<char>(l.flags));
  out.push_back('\0');
  std::string extra;
  put_be(extra, l.mask ? l.mask->raw.size() : 0, 4);
  if (l.mask) extra += l.mask->raw;
  put_be(extra, l.blending_ranges.size(), 4);
  extra += l.blending_ranges;
  // The Pascal name: the stored one while it still spells the name, else the name in Latin-1 where it can.
  std::string pascal = l.pascal_name;
  if (latin1_to_utf8(pascal) != l.name) {
    pascal.clear();
    const std::string units = utf8_to_utf16be(l.name);
    for (std::size_t i = 0; i + 1 < units.size() && pascal.size() < 255; i += 2) {
      const unsigned u = (static_cast<unsigned char>(units[i]) << 8) | static_cast<unsigned char>(units[i + 1]);
      pascal.push_back(u < 256 ? static_cast<char>(u) : '?');
    }
  }
  extra.push_back(static_cast<char>(pascal.size()));
  extra += pascal;
  extra.append(((pascal.size() + 1 + 3) & ~std::size_t{3}) - pascal.size() - 1, '\0');
  bool has_luni = false, has_lyid = false, has_iopa = false;
  for (const auto& b : l.blocks) {
    has_luni |= b.key == "luni";
    has_lyid |= b.key == "lyid";
    has_iopa |= b.key == "iOpa";
    const auto fresh = regenerate_block(l, b);
    if (fresh) write_block(extra, b, *fresh, psb);
    else if (!b.data.empty() || b.span.length == 0) write_block(extra, b, b.data, psb);
  }
  const auto add = [&](const char* key) {
    TaggedBlock b;
    b.key = key;
    if (auto fresh = regenerate_block(l, b)) write_block(extra, b, *fresh, psb);
  };
  if (!has_luni && latin1_to_utf8(pascal) != l.name) add("luni");
  if (!has_lyid && l.id) add("lyid");
  if (!has_iopa && l.fill_opacity != 255) add("iOpa");
  put_be(out, extra.size(), 4);
  out += extra;
  return out;
}

}  // namespace detail

namespace {

struct Writer {
  const Document& doc;
  std::string records, channels;
  std::size_t count = 0;

  std::string_view src(Span s) const { return doc.bytes(s); }

  core::Result<void, Error> layer(const Layer& l) {
    const bool group = l.section == Section::OpenFolder || l.section == Section::ClosedFolder;
    if (group && l.group_end) {
      records += src(l.group_end->record);
      channels += src(l.group_end->channels);
      ++count;
    }
    for (auto it = l.children.rbegin(); it != l.children.rend(); ++it) {
      PSD_CHECK(layer(*it));
    }
    ++count;
    if (!l.modified && !l.new_pixels && l.record.length > 0) {
      records += src(l.record);
      channels += src(l.channel_data);
      return {};
    }
    std::vector<std::uint64_t> lengths;
    std::vector<std::int16_t> ids;
    if (l.new_pixels) {
      for (const auto& ch : *l.new_pixels) {
        Rect r = l.rect;
        if (ch.id == kUserMask || ch.id == kRealUserMask) {
          if (!l.mask) return fail(ErrorCode::Invalid, "a mask channel for a layer without mask data");
          r = ch.id == kUserMask ? l.mask->rect : l.mask->real_rect.value_or(l.mask->rect);
        }
        const std::uint64_t w = r.empty() ? 0 : static_cast<std::uint64_t>(r.width());
        const std::uint64_t h = r.empty() ? 0 : static_cast<std::uint64_t>(r.height());
        const std::size_t row = static_cast<std::size_t>((w * doc.depth + 7) / 8);
        if (ch.samples.size() != row * h)
          return fail(ErrorCode::Invalid, "new pixels of layer \"" + l.name + "\" do not match its rectangle");
        const std::size_t before = channels.size();
        rle(ch.samples, row, h);
        lengths.push_back(channels.size() - before);
        ids.push_back(ch.id);
      }
    } else {
      for (const auto& ch : l.channels) {
        lengths.push_back(ch.length);
        ids.push_back(ch.id);
      }
      channels += src(l.channel_data);
    }
    records += detail::write_record(l, doc.psb, lengths, ids);
    return {};
  }

  // One RLE channel: the code, the row counts, the rows.
  void rle(const std::vector<std::uint8_t>& samples, std::size_t row, std::uint64_t h) {
    put_be(channels, 1, 2);
    const unsigned cb = doc.psb ? 4 : 2;
    const std::size_t table = channels.size();
    channels.append(static_cast<std::size_t>(h * cb), '\0');
    for (std::uint64_t y = 0; y < h; ++y) {
      const std::size_t before = channels.size();
      pack_bits(std::string_view(reinterpret_cast<const char*>(samples.data()) + row * y, row), channels);
      const std::uint64_t n = channels.size() - before;
      for (unsigned i = 0; i < cb; ++i)
        channels[table + y * cb + i] = static_cast<char>((n >> (8 * (cb - 1 - i))) & 0xFF);
    }
  }

  bool changed(const std::vector<Layer>& ls) const {
    return std::any_of(ls.begin(), ls.end(), [&](const Layer& l) { return l.modified || l.new_pixels || changed(l.children); });
  }

  // The layer info as it is now; the source's own bytes when nothing in it changed.
  core::Result<std::string, Error> layer_info(Span stored) {
    if (!changed(doc.layers)) return std::string(src(stored));
    for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
      PSD_CHECK(layer(*it));
    }
    if (count > 32767) return fail(ErrorCode::TooLarge, "more layer records than the format holds");
    std::string out;
    const auto n = static_cast<std::int16_t>(count);
    put_be(out, static_cast<std::uint16_t>(doc.composite.has_alpha ? -n : n), 2);
    out += records;
    out += channels;
    const std::size_t align = stored.length % 4 == 0 ? 4 : 2;
    out.append((align - out.size() % align) % align, '\0');
    return out;
  }
};

std::string linked_block(const Document& doc, const TaggedBlock& b) {
  std::string out;
  for (const auto& f : doc.linked_files) {
    if (f.block_key != b.key) continue;
    std::string entry = f.raw;
    if (f.replaced && f.kind == "liFD") {
      Cursor c(f.raw);
      c.seek(8);  // kind and version
      const std::uint8_t n = c.u8();
      c.skip(n);
      const std::uint32_t chars = c.u32();
      c.skip(std::uint64_t{chars} * 2 + 8);
      const std::size_t len_at = c.pos();
      const std::size_t data_at = static_cast<std::size_t>(f.data.offset - f.entry.offset);
      std::string fresh = f.raw.substr(0, len_at);
      put_be(fresh, f.new_data.size(), 8);
      fresh += f.raw.substr(len_at + 8, data_at - len_at - 8);
      fresh += f.new_data;
      fresh += f.raw.substr(std::min(f.raw.size(), data_at + static_cast<std::size_t>(f.data.length)));
      entry = std::move(fresh);
    }
    put_be(out, entry.size(), 8);
    out += entry;
    out.append((4 - entry.size() % 4) % 4, '\0');
  }
  return out;
}

core::Result<std::string, Error> composite(const Document& doc) {
  if (!doc.new_composite) return std::string(doc.bytes(doc.composite.data));
  const auto& planes = *doc.new_composite;
  const std::size_t row = (std::size_t{doc.width} * doc.depth + 7) / 8;
  if (planes.size() != doc.channels) return fail(ErrorCode::Invalid, "the new composite needs one plane per file channel");
  std::string out;
  put_be(out, 1, 2);
  const unsigned cb = doc.psb ? 4 : 2;
  std::string rows;
  std::vector<std::uint64_t> counts;
  for (const auto& p : planes) {
    if (p.size() != row * doc.height) return fail(ErrorCode::Invalid, "a composite plane does not match the canvas");
    for (std::uint32_t y = 0; y < doc.height; ++y) {
      const std::size_t before = rows.size();
      pack_bits(std::string_view(reinterpret_cast<const char*>(p.data()) + row * y, row), rows);
      counts.push_back(rows.size() - before);
    }
  }
  for (auto n : counts) put_be(out, n, cb);
  out += rows;
  return out;
}

}  // namespace

core::Result<std::string, Error> write_document(const Document& doc) {
  if (!doc.source || doc.source->size() < 26) return fail(ErrorCode::Invalid, "a document is written from the file it was read from");
  const std::string& s = *doc.source;
  const bool psb = doc.psb;
  std::string out;
  out.reserve(s.size() + 1024);
  // Header, colour-mode data and resources as stored.
  out.append(s, 0, static_cast<std::size_t>(doc.resources_span.offset + doc.resources_span.length));

  const Span lm = doc.layer_mask_section;
  std::string section;
  if (lm.length > 0) {
    const unsigned lb = psb ? 8 : 4;
    Writer main{doc, {}, {}, 0};
    if (doc.layers_16) {
      section += doc.bytes({lm.offset, doc.layer_info.offset + doc.layer_info.length - lm.offset});
    } else {
      PSD_TRY(info, main.layer_info(doc.layer_info));
      put_be(section, info.size(), lb);
      section += info;
    }
    // Global mask as stored, then the global blocks: stored bytes unless rewritten.
    std::uint64_t at = doc.layer_info.offset + doc.layer_info.length;
    const std::uint64_t blocks_from = doc.global_mask.length || doc.global_mask.offset ? doc.global_mask.offset + doc.global_mask.length : at;
    section += doc.bytes({at, blocks_from - at});
    at = blocks_from;
    for (const auto& b : doc.global_blocks) {
      const std::uint64_t header = 8 + (b.long_length ? 8 : 4);
      const std::uint64_t start = b.span.offset - header;
      std::optional<std::string> fresh;
      if ((b.key == "lnk2" || b.key == "lnkD" || b.key == "lnk3") &&
          std::any_of(doc.linked_files.begin(), doc.linked_files.end(), [&](const LinkedFile& f) { return f.replaced && f.block_key == b.key; }))
        fresh = linked_block(doc, b);
      if (doc.layers_16 && (b.key == "Lr16" || b.key == "Lr32") && main.changed(doc.layers)) {
        PSD_TRY(info, main.layer_info(b.span));
        fresh = std::move(info);
      }
      section += doc.bytes({at, start - at});
      if (fresh) {
        detail::write_block(section, b, *fresh, psb);
      } else {
        section += doc.bytes({start, b.span.offset + b.span.length - start});
      }
      at = b.span.offset + b.span.length;
    }
    section += doc.bytes({at, lm.offset + lm.length - at});
    put_be(out, section.size(), lb);
    out += section;
  } else {
    put_be(out, 0, psb ? 8 : 4);
  }
  PSD_TRY(image, composite(doc));
  out += image;
  return out;
}

core::Result<void, Error> write_document_file(const Document& doc, const std::string& path) {
  PSD_TRY(bytes, write_document(doc));
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.flush();
    if (!f) return fail(ErrorCode::Invalid, "cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(ErrorCode::Invalid, "cannot replace " + path);
  return {};
}

}  // namespace psd
