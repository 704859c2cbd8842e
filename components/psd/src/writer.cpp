// Surgical writing: the new file is the source with only the changed parts written again.

#include "psd/writer.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <atomic>
#include <deque>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/parallel_for.hpp"
#include "core/try.hpp"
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
  if ((b.key == "lsct" || b.key == "lsdk") && b.data.size() >= 4) {
    put_be(out, static_cast<std::uint32_t>(l.section), 4);
    out.append(b.data, 4);
    return out;
  }
  if (b.key == "iOpa") {
    out.push_back(static_cast<char>(l.fill_opacity));
    out.append(3, '\0');
    return out;
  }
  if (b.key == "TySh" && l.text) return regenerate_text(*l.text, b);
  if ((b.key == "SoLd" || b.key == "SoLE" || b.key == "PlLd") && l.smart_object) return regenerate_smart(*l.smart_object, b);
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

// Rows of a plane coded with PackBits, `rows` rows of `row` bytes from `samples`, appended to `out`
// as one or more strings with each row's coded length appended to `lengths`. A large plane is coded
// in bands of rows on several threads, a string each, in order: together the same bytes as coded
// one row after another, never joined in memory.
void pack_rows(const std::uint8_t* samples, std::size_t row, std::uint64_t rows, std::vector<std::string>& out,
               std::vector<std::uint64_t>& lengths) {
  constexpr std::uint64_t kBandedBytes = std::uint64_t{1} << 18, kBandRows = 64;
  const auto pack = [&](std::uint64_t y0, std::uint64_t y1, std::string& into, std::uint64_t* lens) {
    for (std::uint64_t y = y0; y < y1; ++y) {
      const std::size_t before = into.size();
      pack_bits(std::string_view(reinterpret_cast<const char*>(samples) + row * y, row), into);
      lens[y - y0] = into.size() - before;
    }
  };
  const std::size_t first = lengths.size();
  lengths.resize(first + static_cast<std::size_t>(rows));
  if (rows * row < kBandedBytes || rows < 2 * kBandRows) {
    out.emplace_back().reserve(static_cast<std::size_t>(rows) * (row + row / 128 + 2));
    pack(0, rows, out.back(), lengths.data() + first);
    return;
  }
  const std::size_t bands = static_cast<std::size_t>((rows + kBandRows - 1) / kBandRows);
  std::vector<std::string> coded(bands);
  core::in_parallel(bands, 0, [&](std::size_t b) {
    const std::uint64_t y0 = b * kBandRows, y1 = std::min(rows, y0 + kBandRows);
    coded[b].reserve(static_cast<std::size_t>(y1 - y0) * (row + row / 128 + 2));
    pack(y0, y1, coded[b], lengths.data() + first + y0);
  });
  for (auto& c : coded) out.push_back(std::move(c));
}

// The output as a list of byte ranges: views into the source for what is kept, and pieces written
// now (owned by the arena). Lengths are sums of ranges, and a file is written with one gathered
// write, so that the kept bytes are never copied in memory.
struct Arena {
  std::deque<std::string> owned;
  // The large pieces by where their bytes begin, for a file's writer to give each back once it is
  // written (the coded channels of a layer that took new pixels are written long before the file's
  // kept bytes after them are copied).
  std::unordered_map<const char*, std::string*> large;
  static constexpr std::size_t kLarge = std::size_t{64} << 10;

  // Only pieces that `parts` holds once are given back.
  void keep_shared(const std::vector<std::string_view>& parts) {
    std::unordered_map<const char*, int> seen;
    for (const auto v : parts)
      if (large.count(v.data())) ++seen[v.data()];
    for (const auto& [data, n] : seen)
      if (n > 1) large.erase(data);
  }
  void written(const char* data) {
    const auto it = large.find(data);
    if (it == large.end()) return;
    std::string().swap(*it->second);
    large.erase(it);
  }
};

struct Pieces {
  explicit Pieces(Arena* a) : arena(a) {}
  Arena* arena;
  std::vector<std::string_view> parts;
  std::uint64_t size = 0;

  void view(std::string_view v) {
    if (v.empty()) return;
    parts.push_back(v);
    size += v.size();
  }
  void own(std::string s) {
    if (s.empty()) return;
    std::string& kept = arena->owned.emplace_back(std::move(s));
    if (kept.size() >= Arena::kLarge) arena->large.emplace(kept.data(), &kept);
    view(kept);
  }
  void append(const Pieces& o) {
    parts.insert(parts.end(), o.parts.begin(), o.parts.end());
    size += o.size;
  }
  void length(std::uint64_t v, unsigned bytes) {
    std::string s;
    put_be(s, v, bytes);
    own(std::move(s));
  }
};

struct Writer {
  const Document& doc;
  Arena& arena;
  Pieces records{&arena}, channels{&arena};
  std::size_t count = 0;
  // Layers laid out as if they were changed (their records written again, their channels as
  // stored), for a layout made before they are.
  const std::vector<const Layer*>* rewritten = nullptr;

  std::string_view src(Span s) const { return doc.bytes(s); }

  core::Result<void, Error> layer(const Layer& l) {
    const bool group = l.section == Section::OpenFolder || l.section == Section::ClosedFolder;
    if (group && l.group_end) {
      records.view(src(l.group_end->record));
      channels.view(src(l.group_end->channels));
      ++count;
    }
    for (auto it = l.children.rbegin(); it != l.children.rend(); ++it) PELMORA_TRY(layer(*it));
    ++count;
    const bool as_changed = rewritten && std::find(rewritten->begin(), rewritten->end(), &l) != rewritten->end();
    if (!l.modified && !l.new_pixels && !as_changed && l.record.length > 0) {
      records.view(src(l.record));
      channels.view(src(l.channel_data));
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
        std::vector<std::string> data = rle(ch.samples, row, h);
        std::uint64_t size = 0;
        for (const auto& part : data) size += part.size();
        lengths.push_back(size);
        ids.push_back(ch.id);
        for (auto& part : data) channels.own(std::move(part));
      }
    } else {
      // The stored channels fit the stored size only: a layer that moves keeps them, one that
      // changes size needs new pixels.
      if (l.record.length >= 16) {
        Cursor c(src(l.record));
        const std::int32_t top = c.i32(), left = c.i32(), bottom = c.i32(), right = c.i32();
        if (std::int64_t{bottom} - top != l.rect.height() || std::int64_t{right} - left != l.rect.width())
          return fail(ErrorCode::Invalid, "layer \"" + l.name + "\" changed size without new pixels");
      }
      for (const auto& ch : l.channels) {
        lengths.push_back(ch.length);
        ids.push_back(ch.id);
      }
      channels.view(src(l.channel_data));
    }
    records.own(detail::write_record(l, doc.psb, lengths, ids));
    return {};
  }

  // One RLE channel: the code and the row counts, then the rows in one or more strings.
  std::vector<std::string> rle(const std::vector<std::uint8_t>& samples, std::size_t row, std::uint64_t h) const {
    std::vector<std::string> out(1);
    put_be(out[0], 1, 2);
    std::vector<std::uint64_t> lengths;
    pack_rows(samples.data(), row, h, out, lengths);
    const unsigned cb = doc.psb ? 4 : 2;
    for (const std::uint64_t n : lengths) put_be(out[0], n, cb);
    return out;
  }

  static bool changed(const std::vector<Layer>& ls) {
    return std::any_of(ls.begin(), ls.end(), [](const Layer& l) { return l.modified || l.new_pixels || changed(l.children); });
  }
  bool any_changed() const { return changed(doc.layers) || (rewritten && !rewritten->empty()); }

  // The layer info as it is now; the source's own bytes when nothing in it changed.
  core::Result<Pieces, Error> layer_info(Span stored) {
    Pieces out{&arena};
    if (!any_changed()) {
      out.view(src(stored));
      return out;
    }
    for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) PELMORA_TRY(layer(*it));
    if (count > 32767) return fail(ErrorCode::TooLarge, "more layer records than the format holds");
    const auto n = static_cast<std::int16_t>(count);
    out.length(static_cast<std::uint16_t>(doc.composite.has_alpha ? -n : n), 2);
    out.append(records);
    out.append(channels);
    const std::size_t align = stored.length % 4 == 0 ? 4 : 2;
    out.own(std::string(static_cast<std::size_t>((align - out.size % align) % align), '\0'));
    return out;
  }
};

// A linked-file block: kept entries as stored, replaced ones with their new name, file type and
// data (the creator, the descriptors and what follows the data as stored).
void linked_block(const Document& doc, const TaggedBlock& b, Pieces& out) {
  std::uint64_t end = b.span.offset;
  for (const auto& f : doc.linked_files) {
    if (f.block_key != b.key) continue;
    const std::string_view raw = doc.bytes(f.entry);
    std::uint64_t size = raw.size();
    if (f.replaced && f.kind == "liFD") {
      Cursor c(raw);
      c.seek(8);  // kind and version
      const std::uint8_t n = c.u8();
      c.skip(n);
      const std::size_t name_at = c.pos();
      const std::uint32_t chars = c.u32();
      c.skip(std::uint64_t{chars} * 2 + 4);  // the name and the file type
      const std::size_t creator_at = c.pos();
      c.skip(4);
      const std::size_t len_at = c.pos();
      const std::size_t data_at = static_cast<std::size_t>(f.data.offset - f.entry.offset);
      const std::string_view tail = raw.substr(std::min(raw.size(), data_at + static_cast<std::size_t>(f.data.length)));
      std::string head(raw.substr(0, name_at));
      std::string units = detail::utf8_to_utf16be(f.name);
      // Some writers count a closing zero unit in the name; it stays when the stored name had one.
      if (chars > 0 && raw.substr(name_at + 4 + (chars - 1) * std::size_t{2}, 2) == std::string_view("\0\0", 2) &&
          (units.size() < 2 || units.substr(units.size() - 2) != std::string_view("\0\0", 2)))
        units.append(2, '\0');
      put_be(head, units.size() / 2, 4);
      head += units;
      std::string type = f.file_type.substr(0, 4);
      type.resize(4, ' ');
      head += type;
      head += raw.substr(creator_at, 4);
      put_be(head, f.new_data.size(), 8);
      head += raw.substr(len_at + 8, data_at - len_at - 8);
      size = head.size() + f.new_data.size() + tail.size();
      out.length(size, 8);
      out.own(std::move(head));
      out.view(f.new_data);
      out.view(tail);
    } else {
      out.length(size, 8);
      out.view(raw);
    }
    out.own(std::string(static_cast<std::size_t>((4 - size % 4) % 4), '\0'));
    end = f.entry.offset + f.entry.length + (4 - f.entry.length % 4) % 4;
  }
  if (end < b.span.offset + b.span.length) out.view(doc.bytes({end, b.span.offset + b.span.length - end}));
}

core::Result<Pieces, Error> composite(const Document& doc, Arena& arena) {
  Pieces out{&arena};
  if (!doc.new_composite) {
    out.view(doc.bytes(doc.composite.data));
    return out;
  }
  const auto& planes = *doc.new_composite;
  const std::size_t row = (std::size_t{doc.width} * doc.depth + 7) / 8;
  if (planes.size() != doc.channels) return fail(ErrorCode::Invalid, "the new composite needs one plane per file channel");
  std::string head;
  put_be(head, 1, 2);
  const unsigned cb = doc.psb ? 4 : 2;
  std::vector<std::string> rows;
  std::vector<std::uint64_t> lengths;
  for (const auto& p : planes) {
    if (p.size() != row * doc.height) return fail(ErrorCode::Invalid, "a composite plane does not match the canvas");
    lengths.clear();
    pack_rows(p.data(), row, doc.height, rows, lengths);
    for (const std::uint64_t n : lengths) put_be(head, n, cb);
  }
  out.own(std::move(head));
  for (auto& r : rows) out.own(std::move(r));
  return out;
}

// What is written to a file from `from` on, handed to the system's writeback a few tens of
// mebibytes at a time as it is written (bytes up to `written` are there), so that a caller that
// syncs the file at the end waits for the last of them only, not for the whole file. Not a file
// (`from` unknown) or a file that takes no such hint: nothing is handed, nothing fails.
class WriteBack {
 public:
  WriteBack(int fd, std::optional<std::uint64_t> from) : fd_(fd), from_(from) {}

  void written(std::uint64_t end) noexcept {
    if (!from_ || end < *from_ + kPiece) return;
    if (::sync_file_range(fd_, static_cast<off64_t>(*from_), static_cast<off64_t>(end - *from_), SYNC_FILE_RANGE_WRITE) != 0) {
      from_.reset();
      return;
    }
    from_ = end;
  }

  static constexpr std::uint64_t kPiece = std::uint64_t{32} << 20;

 private:
  int fd_;
  std::optional<std::uint64_t> from_;
};

// Every byte of `bytes` written at `offset` of `fd`: 0 or the errno of the failed write.
int write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t w = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(w));
    offset += static_cast<std::uint64_t>(w);
  }
  return 0;
}

// The image data of the rows `samples` gives (one channel per file channel, the canvas's rows)
// written at `offset` of `fd` as the composite() pieces give it, without holding the coded rows:
// bands of rows of every channel, numbered channel after channel, are coded on several threads
// (each with a row of room for rows the caller makes) and each written as soon as those before it
// are, the row counts last in their place before the rows. Gives the offset past the image data,
// or the errno of a failed write.
core::Result<std::uint64_t, WriteFailure> stream_composite(const Document& doc, const CompositeRow& samples, int fd,
                                                           std::uint64_t offset) {
  const std::size_t row = (std::size_t{doc.width} * doc.depth + 7) / 8;
  const unsigned cb = doc.psb ? 4 : 2;
  const std::size_t channels = doc.channels;
  const std::uint64_t rows = std::uint64_t{channels} * doc.height;
  constexpr std::uint64_t kBandRows = 64;
  const std::uint64_t per_plane = (doc.height + kBandRows - 1) / kBandRows;
  std::vector<std::uint64_t> lengths(static_cast<std::size_t>(rows));

  std::mutex lock;
  std::map<std::size_t, std::string> coded;  // bands coded and not written yet
  std::size_t next = 0;                      // the band to write next
  bool writing = false;                      // a thread is writing bands out
  std::uint64_t at = offset + 2 + rows * cb;
  WriteBack back(fd, at);  // used by the thread writing bands out
  std::atomic<int> error{0};
  core::in_parallel_with(static_cast<std::size_t>(channels * per_plane), 0, [&] {
    return [&, room = std::vector<std::uint8_t>(row)](std::size_t band) mutable {
      if (error != 0) return;
      const std::size_t plane = band / per_plane;
      const std::uint64_t y0 = (band % per_plane) * kBandRows, y1 = std::min<std::uint64_t>(doc.height, y0 + kBandRows);
      std::string out;
      out.reserve(static_cast<std::size_t>(y1 - y0) * (row + row / 128 + 2));
      for (std::uint64_t y = y0; y < y1; ++y) {
        const std::size_t before = out.size();
        const std::uint8_t* samples_of_row = samples(plane, static_cast<std::uint32_t>(y), room.data());
        pack_bits(std::string_view(reinterpret_cast<const char*>(samples_of_row), row), out);
        lengths[plane * doc.height + y] = out.size() - before;
      }
      std::unique_lock<std::mutex> held(lock);
      coded.emplace(band, std::move(out));
      if (writing) return;
      writing = true;
      for (auto it = coded.find(next); it != coded.end() && error == 0; it = coded.find(next)) {
        const std::string bytes = std::move(it->second);
        coded.erase(it);
        ++next;
        const std::uint64_t there = at;
        at += bytes.size();
        held.unlock();
        if (const int e = write_all_at(fd, bytes, there); e != 0) error = e;
        back.written(there + bytes.size());
        held.lock();
      }
      writing = false;
    };
  });
  if (error != 0) return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::strerror(error), 0}, error});
  std::string head;
  head.reserve(static_cast<std::size_t>(2 + rows * cb));
  put_be(head, 1, 2);
  for (const std::uint64_t n : lengths) put_be(head, n, cb);
  if (const int e = write_all_at(fd, head, offset); e != 0)
    return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::strerror(e), 0}, e});
  return at;
}

// A global block written again around `data`, padded to four bytes inside its length.
void block_of(Pieces& out, const TaggedBlock& b, const Pieces& data) {
  std::string head = b.signature + b.key;
  const std::uint64_t padded = (data.size + 3) & ~std::uint64_t{3};
  put_be(head, padded, b.long_length ? 8 : 4);
  out.own(std::move(head));
  out.append(data);
  out.own(std::string(static_cast<std::size_t>(padded - data.size), '\0'));
}

// Everything before the image data: header, resources, layers and global blocks; `rewritten` as
// Writer's.
core::Result<Pieces, Error> head_of(const Document& doc, Arena& arena, const std::vector<const Layer*>* rewritten) {
  if (!doc.source || doc.source->size() < 26) return fail(ErrorCode::Invalid, "a document is written from the file it was read from");
  const bool psb = doc.psb;
  Pieces out{&arena};
  // Header, colour-mode data and resources as stored.
  out.view(doc.bytes({0, doc.resources_span.offset + doc.resources_span.length}));

  const Span lm = doc.layer_mask_section;
  const unsigned lb = psb ? 8 : 4;
  if (lm.length == 0) {
    out.length(0, lb);
  } else {
    Pieces section{&arena};
    Writer main{doc, arena, Pieces(&arena), Pieces(&arena), 0, rewritten};
    if (doc.layers_16) {
      section.view(doc.bytes({lm.offset, doc.layer_info.offset + doc.layer_info.length - lm.offset}));
    } else {
      auto info = PELMORA_TRY(main.layer_info(doc.layer_info));
      section.length(info.size, lb);
      section.append(info);
    }
    // Global mask as stored, then the global blocks: stored bytes unless rewritten.
    std::uint64_t at = doc.layer_info.offset + doc.layer_info.length;
    for (const auto& b : doc.global_blocks) {
      const std::uint64_t start = b.span.offset - (8 + (b.long_length ? 8 : 4));
      const bool relinked = (b.key == "lnk2" || b.key == "lnkD" || b.key == "lnk3") &&
                            std::any_of(doc.linked_files.begin(), doc.linked_files.end(),
                                        [&](const LinkedFile& f) { return f.replaced && f.block_key == b.key; });
      section.view(doc.bytes({at, start - at}));
      if (doc.layers_16 && (b.key == "Lr16" || b.key == "Lr32") && main.any_changed()) {
        auto info = PELMORA_TRY(main.layer_info(b.span));
        block_of(section, b, info);
      } else if (relinked) {
        Pieces data(&arena);
        linked_block(doc, b, data);
        block_of(section, b, data);
      } else {
        section.view(doc.bytes({start, b.span.offset + b.span.length - start}));
      }
      at = b.span.offset + b.span.length;
    }
    section.view(doc.bytes({at, lm.offset + lm.length - at}));
    out.length(section.size, lb);
    out.append(section);
  }
  return out;
}

core::Result<Pieces, Error> head(const Document& doc, Arena& arena) { return head_of(doc, arena, nullptr); }

// The whole file.
core::Result<Pieces, Error> pieces(const Document& doc, Arena& arena) {
  auto out = PELMORA_TRY(head(doc, arena));
  auto image = PELMORA_TRY(composite(doc, arena));
  out.append(image);
  return out;
}

// The composite alone, after the head.
core::Result<Pieces, Error> tail(const Document& doc, Arena& arena) {
  if (!doc.source || doc.source->size() < 26) return fail(ErrorCode::Invalid, "a document is written from the file it was read from");
  return composite(doc, arena);
}

// The parts written in order to a file: pieces held in memory gathered into few writes, kept
// ranges of a mapped source of some size copied by the source from its file (neighbouring ones as
// one range), so that the process neither holds nor touches the bytes it keeps.
class FileOut {
 public:
  // `ahead`, when given, is a range of the source already copied to its place in the file (the
  // same shift from the source to the file as the parts give it): its bytes are stepped over.
  FileOut(const Source& source, Arena& arena, int fd, std::optional<Span> ahead = std::nullopt)
      : source_(source), arena_(arena), fd_(fd), at_(position(fd)), back_(fd, at_), ahead_(ahead) {}

  // 0, -1 for a source cut short, or the errno of the failed write.
  int put(std::string_view part) {
    const std::string_view all = source_.view();
    const bool kept = source_.mapped() && part.data() >= all.data() && part.data() < all.data() + all.size();
    if (!kept) return hold(part);
    const auto offset = static_cast<std::uint64_t>(part.data() - all.data());
    if (copy_.length > 0 && copy_.offset + copy_.length == offset) {
      copy_.length += part.size();
      return 0;
    }
    // A small kept piece (a layer record, a block head) is cheaper written from the mapping.
    if (part.size() < kCopied) return hold(part);
    if (const int e = flush(); e != 0) return e;
    copy_ = {offset, part.size()};
    return 0;
  }

  int flush() {
    if (copy_.length > 0) {
      const Span c = std::exchange(copy_, Span{});
      const std::uint64_t end = c.offset + c.length;
      if (!ahead_ || ahead_->offset >= end || ahead_->offset + ahead_->length <= c.offset) return copy(c.offset, end);
      // What was copied ahead is there already: the file's offset steps over it.
      const std::uint64_t from = std::max(c.offset, ahead_->offset), to = std::min(end, ahead_->offset + ahead_->length);
      if (const int e = copy(c.offset, from); e != 0) return e;
      if (::lseek(fd_, static_cast<off_t>(to - from), SEEK_CUR) < 0) return errno;
      wrote(to - from);
      return copy(to, end);
    }
    std::size_t i = 0;
    while (i < held_.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(held_.size() - i, IOV_MAX));
      const ssize_t w = ::writev(fd_, held_.data() + i, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EFAULT && source_.mapped()) {
          source_.mark_broken();  // a piece of the mapping lay past the file's new end
          return -1;
        }
        return errno;
      }
      wrote(static_cast<std::uint64_t>(w));
      // Step past what was written, part of a range included.
      auto left = static_cast<std::size_t>(w);
      while (i < held_.size() && left >= held_[i].iov_len) left -= held_[i++].iov_len;
      if (left > 0) {
        held_[i].iov_base = static_cast<char*>(held_[i].iov_base) + left;
        held_[i].iov_len -= left;
      }
    }
    held_.clear();
    for (const char* p : starts_) arena_.written(p);
    starts_.clear();
    return 0;
  }

 private:
  static constexpr std::size_t kCopied = std::size_t{64} << 10;

  // The source's bytes from `from` to `to` copied at the file's offset, in pieces, each handed to
  // writeback once it is copied.
  int copy(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t done = from; done < to;) {
      const std::uint64_t n = std::min(to - done, WriteBack::kPiece);
      if (const int e = source_.copy_to(fd_, done, n); e != 0) return e;
      done += n;
      wrote(n);
    }
    return 0;
  }

  // The file's offset, unknown where it has none (a pipe).
  static std::optional<std::uint64_t> position(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(at));
  }

  void wrote(std::uint64_t n) {
    if (!at_) return;
    *at_ += n;
    back_.written(*at_);
  }

  int hold(std::string_view part) {
    if (copy_.length > 0)
      if (const int e = flush(); e != 0) return e;
    held_.push_back({const_cast<char*>(part.data()), part.size()});
    starts_.push_back(part.data());
    return held_.size() >= IOV_MAX ? flush() : 0;
  }

  const Source& source_;
  Arena& arena_;  // its pieces written are given back
  int fd_;
  Span copy_;  // a kept range not written yet
  std::vector<iovec> held_;  // pieces not written yet (never both)
  std::vector<const char*> starts_;  // where each held piece began
  std::optional<std::uint64_t> at_;  // the file's offset
  WriteBack back_;
  std::optional<Span> ahead_;
};

// Where the source's bytes are among the parts: the offset in the source of a part that views it.
std::optional<std::uint64_t> kept_offset(const Source& source, std::string_view part) {
  const std::string_view all = source.view();
  if (part.data() < all.data() || part.data() >= all.data() + all.size()) return std::nullopt;
  return static_cast<std::uint64_t>(part.data() - all.data());
}

// The source's bytes the parts written from `start` lay out in one run (neighbours in the source
// one after another) before the source's offset `first`, and where in the file the run begins.
struct KeptRun {
  Span from;
  std::uint64_t at = 0;
};
std::optional<KeptRun> kept_run_before(const std::vector<std::string_view>& parts, const Source& source, std::uint64_t start,
                                       std::uint64_t first) {
  const auto holds_first = [first](const KeptRun& r) { return r.from.offset < first && first <= r.from.offset + r.from.length; };
  std::uint64_t pos = start;
  std::optional<KeptRun> run;
  for (const auto part : parts) {
    const auto offset = kept_offset(source, part);
    if (offset && run && run->from.offset + run->from.length == *offset) {
      run->from.length += part.size();
    } else {
      if (run && holds_first(*run)) break;
      run = offset ? std::optional<KeptRun>(KeptRun{Span{*offset, part.size()}, pos}) : std::nullopt;
    }
    pos += part.size();
  }
  if (!run || !holds_first(*run)) return std::nullopt;
  run->from.length = first - run->from.offset;
  return run;
}

// Whether the parts written from `start` put every byte of the source's `from` at its place in a
// run from `at`, as a copy ahead did.
bool placed_as(const std::vector<std::string_view>& parts, const Source& source, std::uint64_t start, Span from, std::uint64_t at) {
  std::uint64_t pos = start, covered = 0;
  for (const auto part : parts) {
    if (const auto offset = kept_offset(source, part)) {
      const std::uint64_t lo = std::max(*offset, from.offset), hi = std::min(*offset + part.size(), from.offset + from.length);
      if (lo < hi) {
        if (pos + (lo - *offset) != at + (lo - from.offset)) return false;
        covered += hi - lo;
      }
    }
    pos += part.size();
  }
  return covered == from.length;
}

}  // namespace

struct CopyAhead::State {
  std::shared_ptr<const Source> source;
  int fd = -1;
  std::uint64_t start = 0;  // the file's offset when the copy began
  KeptRun run;
  int error = 0;  // the copy's (Source::copy_to), once it has ended
  std::atomic<bool> stop{false};  // the copy is not wanted any more: it ends after its piece
  bool in_place = false;          // the head found the bytes where it puts them
  std::thread copier;

  // In pieces, each handed to writeback once it is copied (as WriteBack hands the head's).
  void copy() noexcept {
    for (std::uint64_t done = 0; done < run.from.length && error == 0 && !stop;) {
      const std::uint64_t n = std::min(run.from.length - done, WriteBack::kPiece);
      error = source->copy_to(fd, run.from.offset + done, n, run.at + done);
      if (error == 0) ::sync_file_range(fd, static_cast<off64_t>(run.at + done), static_cast<off64_t>(n), SYNC_FILE_RANGE_WRITE);
      done += n;
    }
  }
  void wait() {
    if (copier.joinable()) copier.join();
  }
};

CopyAhead::CopyAhead(const Document& doc, int fd, const std::vector<const Layer*>& changing, std::uint64_t least) {
  if (!doc.source || !doc.source->mapped() || changing.empty()) return;
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return;
  // The channel data keep the records' order in the file: the first of the layers' is the lowest.
  std::optional<std::uint64_t> first;
  for (const Layer* l : changing)
    if (l && l->channel_data.length > 0) first = std::min(first.value_or(l->channel_data.offset), l->channel_data.offset);
  if (!first) return;
  try {
    Arena arena;
    const auto laid = head_of(doc, arena, &changing);
    if (!laid) return;
    const auto run = kept_run_before(laid->parts, *doc.source, static_cast<std::uint64_t>(start), *first);
    if (!run || run->from.length < std::max<std::uint64_t>(least, 1)) return;
    auto s = std::make_unique<State>();
    s->source = doc.source;
    s->fd = fd;
    s->start = static_cast<std::uint64_t>(start);
    s->run = *run;
    s->copier = std::thread([a = s.get()] { a->copy(); });
    s_ = std::move(s);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::system_error&) {
  }
}

bool CopyAhead::found_in_place() const noexcept { return s_ && s_->in_place; }

CopyAhead::~CopyAhead() {
  if (!s_) return;
  s_->stop = true;
  s_->wait();
}

namespace {

core::Result<void, WriteFailure> write_to(const Document& doc, int fd, core::Result<Pieces, Error> (*part)(const Document&, Arena&),
                                          const std::function<void(std::uint64_t)>& sized = {}, CopyAhead::State* ahead = nullptr) {
  Arena arena;
  auto p = part(doc, arena);
  if (!p) return core::unexpected(WriteFailure{std::move(p.error()), 0});
  const auto system = [](int e) { return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::strerror(e), 0}, e}); };
  std::optional<Span> in_place;
  if (ahead) {
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start >= 0 && static_cast<std::uint64_t>(start) == ahead->start &&
        placed_as(p->parts, *doc.source, ahead->start, ahead->run.from, ahead->run.at)) {
      in_place = ahead->run.from;
      ahead->in_place = true;
    } else {
      // Laid out otherwise: what was copied ahead is not this file's, and goes before any byte is.
      ahead->wait();
      if (start < 0 || ::ftruncate(fd, start) != 0) return system(errno);
      ahead = nullptr;
    }
  }
  if (sized) sized(p->size);
  arena.keep_shared(p->parts);
  FileOut out(*doc.source, arena, fd, in_place);
  int e = 0;
  for (std::size_t i = 0; e == 0 && i < p->parts.size(); ++i) e = out.put(p->parts[i]);
  if (e == 0) e = out.flush();
  if (e == 0 && ahead) {
    ahead->wait();
    // A copy ahead that failed is made again, its failure now the write's.
    if (ahead->error != 0) e = doc.source->copy_to(fd, ahead->run.from.offset, ahead->run.from.length, ahead->run.at);
  }
  if (e < 0 || !doc.source->unchanged()) return core::unexpected(WriteFailure{Source::changed_error(), 0});
  if (e > 0) return system(e);
  return {};
}

}  // namespace

static core::Result<std::string, Error> write_document_unguarded(const Document& doc) {
  Arena arena;
  auto p = PELMORA_TRY(pieces(doc, arena));
  std::string out;
  out.reserve(static_cast<std::size_t>(p.size));
  for (const auto v : p.parts) out += v;
  if (!doc.source->unchanged()) return core::unexpected(Source::changed_error());
  return out;
}

static core::Result<void, Error> write_document_file_unguarded(const Document& doc, const std::string& path) {
  // Written beside the target and moved over it, so that a reader never sees half a file.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(ErrorCode::Invalid, "cannot write " + tmp);
  auto written = write_to(doc, fd, pieces);
  const bool closed = ::close(fd) == 0;
  if (!written && written.error().system == 0) {
    ::unlink(tmp.c_str());
    return core::unexpected(std::move(written.error().error));
  }
  if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return fail(ErrorCode::Invalid, "cannot write " + path);
  }
  return {};
}

core::Result<std::string, Error> write_document(const Document& doc) {
  return detail::guard_memory([&] { return write_document_unguarded(doc); });
}

core::Result<void, Error> write_document_file(const Document& doc, const std::string& path) {
  return detail::guard_memory([&] { return write_document_file_unguarded(doc, path); });
}

template <class Write>
static auto write_guarded(Write write) -> decltype(write()) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return core::unexpected(WriteFailure{Error{ErrorCode::TooLarge, "not enough memory for this file", 0}, 0});
}

core::Result<void, WriteFailure> write_document_to(const Document& doc, int fd) {
  return write_guarded([&] { return write_to(doc, fd, pieces); });
}

core::Result<void, WriteFailure> write_document_head_to(const Document& doc, int fd, const std::function<void(std::uint64_t)>& sized,
                                                        CopyAhead* ahead) {
  return write_guarded([&] { return write_to(doc, fd, head, sized, ahead ? ahead->state() : nullptr); });
}

core::Result<std::uint64_t, WriteFailure> write_composite_at(const Document& doc, const std::vector<std::vector<std::uint8_t>>& planes,
                                                             int fd, std::uint64_t offset) {
  const std::size_t row = (std::size_t{doc.width} * doc.depth + 7) / 8;
  const auto refused = [](std::string why) { return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::move(why), 0}, 0}); };
  if (planes.size() != doc.channels) return refused("the new composite needs one plane per file channel");
  for (const auto& p : planes)
    if (p.size() != row * doc.height) return refused("a composite plane does not match the canvas");
  return write_composite_rows_at(
      doc, [&planes, row](std::size_t c, std::uint32_t y, std::uint8_t*) { return planes[c].data() + row * y; }, fd, offset);
}

core::Result<std::uint64_t, WriteFailure> write_composite_rows_at(const Document& doc, const CompositeRow& row, int fd,
                                                                  std::uint64_t offset) {
  if (!doc.source || doc.source->size() < 26)
    return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, "a document is written from the file it was read from", 0}, 0});
  auto end = write_guarded([&] { return stream_composite(doc, row, fd, offset); });
  if (end && !doc.source->unchanged()) return core::unexpected(WriteFailure{Source::changed_error(), 0});
  return end;
}

core::Result<void, WriteFailure> write_composite_to(const Document& doc, int fd) {
  if (!doc.new_composite) return write_guarded([&] { return write_to(doc, fd, tail); });
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::strerror(errno), 0}, errno});
  auto end = PELMORA_TRY(write_composite_at(doc, *doc.new_composite, fd, static_cast<std::uint64_t>(at)));
  if (::lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0)
    return core::unexpected(WriteFailure{Error{ErrorCode::Invalid, std::strerror(errno), 0}, errno});
  return {};
}

}  // namespace psd
