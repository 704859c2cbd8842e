#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "psd/reader.hpp"
#include "reading.hpp"

// A layer's pixels and user mask left in the file, read a row at a time when they are drawn; the
// channels of a layer compressed in one pass are read ahead on threads of their own.

namespace layers::psd_scene {

namespace {

// Channels read a row at a time from the file, as a source of rows.
class StoredRows final : public PixelSource::Rows {
 public:
  StoredRows(std::vector<psd::ChannelRows> channels, std::string label, std::function<void(const std::uint8_t* const*, std::uint8_t*)> join)
      : channels_(std::move(channels)), label_(std::move(label)), join_(std::move(join)) {
    for (const auto& c : channels_) bufs_.emplace_back(c.row_bytes());
    for (const auto& b : bufs_) rows_.push_back(b.data());
  }
  core::Result<void, std::string> next(std::uint8_t* out) override {
    for (std::size_t c = 0; c < channels_.size(); ++c)
      if (auto r = channels_[c].next(bufs_[c].data()); !r) return core::unexpected(label_ + ": " + r.error().message);
    join_(rows_.data(), out);
    return {};
  }

 private:
  std::vector<psd::ChannelRows> channels_;
  std::vector<std::vector<std::uint8_t>> bufs_;
  std::vector<const std::uint8_t*> rows_;
  std::string label_;
  std::function<void(const std::uint8_t* const*, std::uint8_t*)> join_;
};

// Channels read on threads of their own, each a few rows ahead of the reader: for channels that are
// read from their top in one pass (ZIP), whose inflating would otherwise be one thread's work.
class RowsAhead final : public PixelSource::Rows {
 public:
  RowsAhead(std::vector<psd::ChannelRows> channels, std::uint32_t count, std::string label,
            std::function<void(const std::uint8_t* const*, std::uint8_t*)> join)
      : label_(std::move(label)), join_(std::move(join)), rows_(channels.size()) {
    for (auto& c : channels) lanes_.push_back(std::make_unique<Lane>(std::move(c), count));
    try {
      for (auto& l : lanes_) l->worker = std::thread([this, lane = l.get()] { fill(*lane); });
    } catch (const std::system_error&) {
      stop();  // the lanes without a thread are read on the reader's thread
    }
  }
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;
  ~RowsAhead() override { stop(); }

  // Rows a lane may read ahead.
  static constexpr std::uint32_t kAhead = 64;

  core::Result<void, std::string> next(std::uint8_t* out) override {
    std::unique_lock<std::mutex> hold(lock_);
    for (std::size_t c = 0; c < lanes_.size(); ++c) {
      Lane& l = *lanes_[c];
      if (!l.worker.joinable() && l.made == l.taken && !l.error && l.made < l.count) {
        // No thread for this lane: its next row is read here.
        hold.unlock();
        auto r = l.rows.next(l.slot(l.made));
        hold.lock();
        if (!r) l.error = r.error().message;
        else ++l.made;
      }
      moved_.wait(hold, [&] { return l.made > l.taken || l.error || l.made >= l.count; });
      if (l.made == l.taken) return core::unexpected(label_ + ": " + (l.error ? *l.error : "a row past the channel's last"));
      rows_[c] = l.slot(l.taken);
    }
    hold.unlock();
    join_(rows_.data(), out);
    hold.lock();
    for (auto& l : lanes_) ++l->taken;
    if (lanes_.front()->taken % kWake == 0) moved_.notify_all();
    return {};
  }

 private:
  // How many rows go by between the wake-ups of the other side.
  static constexpr std::uint32_t kWake = 8;
  struct Lane {
    Lane(psd::ChannelRows r, std::uint32_t n) : rows(std::move(r)), count(n), ring(std::size_t{kAhead} * rows.row_bytes()) {}
    psd::ChannelRows rows;
    std::uint32_t count;  // rows to read
    std::vector<std::uint8_t> ring;
    std::uint32_t made = 0, taken = 0;
    std::optional<std::string> error;
    std::thread worker;
    std::uint8_t* slot(std::uint32_t i) { return ring.data() + std::size_t{i % kAhead} * rows.row_bytes(); }
  };

  void fill(Lane& l) noexcept {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_ && !l.error && l.made < l.count) {
      moved_.wait(hold, [&] { return stopping_ || l.made - l.taken < kAhead; });
      if (stopping_) break;
      // The slot written is not one the reader holds: it takes rows below `made` only.
      std::uint8_t* to = l.slot(l.made);
      hold.unlock();
      core::Result<void, psd::Error> r;
      try {
        r = l.rows.next(to);
      } catch (const std::exception&) {
        r = core::unexpected(psd::Error{psd::ErrorCode::TooLarge, "not enough memory for this file", 0});
      }
      hold.lock();
      if (!r) l.error = r.error().message;
      else ++l.made;
      if (l.error || l.made % kWake == 0 || l.made == l.count) moved_.notify_all();
    }
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    moved_.notify_all();
    for (auto& l : lanes_)
      if (l->worker.joinable()) l->worker.join();
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
  }

  std::string label_;
  std::function<void(const std::uint8_t* const*, std::uint8_t*)> join_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<const std::uint8_t*> rows_;
  std::mutex lock_;
  std::condition_variable moved_;
  bool stopping_ = false;
};

// A layer's pixels, or its user mask, left in the file: its channels are read a row at a time when
// it is drawn. The document is kept alive by the source.
class Stored final : public PixelSource {
 public:
  // Pixels: the colour channels, then the transparency when there is one.
  Stored(std::shared_ptr<const psd::Document> doc, const psd::Layer& l, std::vector<const psd::ChannelInfo*> channels,
         std::int16_t colours, bool alpha, std::shared_ptr<const Converter> conv, std::uint8_t out_channels)
      : PixelSource(static_cast<std::uint32_t>(l.rect.width()), static_cast<std::uint32_t>(l.rect.height()), out_channels,
                    static_cast<std::uint8_t>(doc->depth)),
        doc_(std::move(doc)), layer_(&l), channels_(std::move(channels)), colours_(colours), alpha_(alpha),
        conv_(std::move(conv)) {}
  // A mask: one channel of `w` × `h`, narrowed to 8 bits.
  Stored(std::shared_ptr<const psd::Document> doc, const psd::Layer& l, const psd::ChannelInfo& mask, std::uint32_t w,
         std::uint32_t h)
      : PixelSource(w, h, 1, 8), doc_(std::move(doc)), layer_(&l), channels_{&mask}, mask_(true) {}

  bool starts_anywhere() const noexcept override {
    return std::all_of(channels_.begin(), channels_.end(),
                       [](const psd::ChannelInfo* c) { return psd::ChannelRows::starts_anywhere(c->compression); });
  }

  // The picture where it is read whole (its readers are let go once it is: loading_bytes), or
  // what the readers drawing its rows hold.
  std::uint64_t reading_bytes(bool whole, unsigned readers) const noexcept override {
    if (whole) return std::uint64_t{row_bytes()} * height();
    return held_by_readers(std::max(1U, readers));
  }
  // Read whole, as PixelSource::read reads it: in one pass from its top, or in bands on the threads.
  std::uint64_t loading_bytes(unsigned threads) const noexcept override {
    return held_by_readers(starts_anywhere() ? std::max(1U, threads) : 1U);
  }

  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    std::vector<psd::ChannelRows> open;
    for (const psd::ChannelInfo* c : channels_) {
      auto r = psd::ChannelRows::open(*doc_, *layer_, *c, first);
      if (!r) return core::unexpected(label(*layer_) + ": " + r.error().message);
      open.push_back(std::move(*r));
    }
    std::function<void(const std::uint8_t* const*, std::uint8_t*)> join;
    if (mask_) {
      const std::uint32_t w = width();
      if (doc_->depth == 16)
        join = [w](const std::uint8_t* const* in, std::uint8_t* out) {
          for (std::uint32_t x = 0; x < w; ++x) out[x] = media::narrow16(be16(in[0] + 2 * x));
        };
      else
        join = [w](const std::uint8_t* const* in, std::uint8_t* out) { std::memcpy(out, in[0], w); };
    } else {
      join = [j = std::make_shared<RowJoiner>(colours_, alpha_, width(), depth(), conv_.get())](
                 const std::uint8_t* const* in, std::uint8_t* out) { j->row(in, out); };
    }
    if (open.size() > 1 && !starts_anywhere())
      return std::unique_ptr<Rows>(std::make_unique<RowsAhead>(std::move(open), height() - first, label(*layer_), std::move(join)));
    return std::unique_ptr<Rows>(std::make_unique<StoredRows>(std::move(open), label(*layer_), std::move(join)));
  }

 private:
  // What one reader holds: a row of each channel at the file's depth (kept ahead, a lane of rows on
  // a thread of its own, for channels read from their top), a ZIP channel's inflating, and the rows
  // the colours are joined and converted through.
  std::uint64_t reader_bytes() const noexcept {
    constexpr std::uint64_t kInflating = 48 << 10, kLane = 64 << 10;
    const bool ahead = channels_.size() > 1 && !starts_anywhere();
    const std::uint64_t sample_row = std::uint64_t{width()} * (doc_->depth / 8U);
    std::uint64_t reader = 3 * std::uint64_t{row_bytes()};
    for (const psd::ChannelInfo* c : channels_) {
      const bool zip = !psd::ChannelRows::starts_anywhere(c->compression);
      reader += (ahead ? std::uint64_t{RowsAhead::kAhead} * sample_row + kLane : sample_row) + (zip ? kInflating : 0);
    }
    return reader;
  }
  // What `readers` reading it at once hold: each its rows, and the file's pages read of each channel
  // and not yet given back, which psd::ChannelRows gives back a whole mebibyte at a time as its
  // readers pass them: the mebibyte the rows drawn now lie in and the one before, shared by the
  // readers of those rows, at most the channels' stored bytes.
  std::uint64_t held_by_readers(unsigned readers) const noexcept {
    constexpr std::uint64_t kUnreleased = std::uint64_t{2} << 20;
    std::uint64_t stored = 0;
    for (const psd::ChannelInfo* c : channels_) stored += c->length;
    return readers * reader_bytes() + std::min(stored, channels_.size() * kUnreleased);
  }

  std::shared_ptr<const psd::Document> doc_;
  const psd::Layer* layer_;
  std::vector<const psd::ChannelInfo*> channels_;
  std::int16_t colours_ = 0;
  bool alpha_ = false;
  std::shared_ptr<const Converter> conv_;
  bool mask_ = false;
};

}  // namespace

std::shared_ptr<const PixelSource> stored_pixels(std::shared_ptr<const psd::Document> doc, const psd::Layer& l,
                                                 std::vector<const psd::ChannelInfo*> channels, std::int16_t colours,
                                                 bool alpha, std::shared_ptr<const Converter> conv,
                                                 std::uint8_t out_channels) {
  return std::make_shared<Stored>(std::move(doc), l, std::move(channels), colours, alpha, std::move(conv), out_channels);
}

std::shared_ptr<const PixelSource> stored_mask(std::shared_ptr<const psd::Document> doc, const psd::Layer& l,
                                               const psd::ChannelInfo& mask, std::uint32_t w, std::uint32_t h) {
  return std::make_shared<Stored>(std::move(doc), l, mask, w, h);
}

}  // namespace layers::psd_scene
