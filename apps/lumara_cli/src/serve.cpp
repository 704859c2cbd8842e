// `serve`: one request line in, one answer line out, until the input ends. The session holds at
// most one open document; logs go to standard error only.

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli.hpp"
#include "core/safe_path.hpp"
#include "core/try.hpp"
#include "document.hpp"
#include "json/value.hpp"
#include "libraries.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "params.hpp"
#include "paths.hpp"
#include "psd/phrases.hpp"

namespace lumara_cli {

namespace {

using nlohmann::json;

using FontsOpened = typeset::TypesetResult<typeset::FontLibrary>;

// The threads a compared picture is drawn, shrunk and written on. Its caller reads it back at once
// and does its other work meanwhile (a curation check runs a second engine and reads the pictures
// back beside it): a check's compared renders of a poster took about the same wall time on three
// threads as on eight, for some four fifths of the processor time (measured beside other work),
// and leave the other cores to that work.
constexpr unsigned kComparedPictureThreads = 3;

// The system's fonts and the fonts shipped beside the program.
FontsOpened open_fonts() {
  typeset::FontOptions options;
  options.process_default = true;  // the engine has no other user of fontconfig
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) options.folders.push_back(shipped_fonts_folder(self));
  return typeset::FontLibrary::open(options);
}

// Whether the text setter's libraries are wanted before a request first calls them: from the
// opening of a document that holds texts. Shared with the session's loader, which may outlive it.
struct TextWanted {
  std::mutex lock;
  std::condition_variable changed;
  bool wanted = false;
  bool ended = false;

  // Sets `flag` (`wanted` or `ended`) and wakes the loader.
  void raise(bool& flag) {
    {
      std::lock_guard<std::mutex> hold(lock);
      flag = true;
    }
    changed.notify_all();
  }
};

class Session {
 public:
  // The font library opens on a thread of its own from the start, while the first requests read
  // the document. The text setter's libraries load there after it once a document with texts is
  // open: a request that sets a text then finds them ready instead of loading them first, and a
  // session that only looks fonts up does not load them at all (loading them beside its answers
  // slows those down, and its end waits for them).
  explicit Session(Roots roots) : roots_(std::move(roots)) {
    try {
      std::promise<FontsOpened> opened;
      opening_ = opened.get_future();
      loader_ = std::thread([opened = std::move(opened), wanted = text_]() mutable {
        try {
          opened.set_value(open_fonts());
        } catch (...) {
          opened.set_exception(std::current_exception());
        }
        {
          std::unique_lock<std::mutex> hold(wanted->lock);
          wanted->changed.wait(hold, [&] { return wanted->wanted || wanted->ended; });
          if (!wanted->wanted) return;
        }
        // Where they cannot be loaded, the texts' requests answer so.
        (void)typeset::load_text_libraries();
      });
    } catch (const std::system_error&) {
      opening_ = {};  // no thread: the fonts open when first asked for
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The loader holds nothing of the session's: a session that ends before it has loaded
  // everything does not wait for it.
  ~Session() {
    text_->raise(text_->ended);
    if (loader_.joinable()) loader_.detach();
  }

  Outcome<json> method(const std::string& name, const json& params) {
    if (name == "engine.execute") {
      auto p = PELMORA_TRY(read<ExecuteParams>(params));
      return command(p.command, p.params);
    }
    if (name == "doc.open") return open(params);
    if (name == "doc.new") {
      auto p = PELMORA_TRY(read<NewParams>(params));
      auto d = PELMORA_TRY(OpenDocument::blank(p.width, p.height));
      doc_ = std::move(d);
      return json::object();
    }
    if (name == "doc.inspect") {
      auto d = PELMORA_TRY(current());
      return pjson::to_value(d->info());
    }
    if (name == "doc.close") {
      if (!doc_) return core::unexpected(std::string("no document is open"));
      doc_.reset();
      return json::object();
    }
    if (name == "doc.save" || name == "doc.render") return write_png(params, name == "doc.render");
    if (name == "doc.place") return place(params);
    return core::unexpected("unknown method " + name);
  }

 private:
  template <class T>
  Outcome<T> read(const json& params) {
    auto p = pjson::from_value<T>(params);
    if (!p) return core::unexpected("the params cannot be read: " + p.error().message());
    return std::move(*p);
  }

  Outcome<OpenDocument*> current() {
    if (!doc_) return core::unexpected(std::string("no document is open"));
    return &*doc_;
  }

  Outcome<const typeset::FontLibrary*> fonts() {
    if (!fonts_) {
      auto lib = opening_.valid() ? opening_.get() : open_fonts();
      if (!lib) return core::unexpected("the fonts cannot be read: " + lib.error().message());
      fonts_.emplace(std::move(*lib));
    }
    return &*fonts_;
  }

  Outcome<json> open(const json& params) {
    auto p = PELMORA_TRY(read<PathParams>(params));
    PELMORA_TRY(checked(p.path));
    if (!has_extension(p.path, "psd") && !has_extension(p.path, "psb"))
      return core::unexpected("\"" + p.path + "\" is not a layered document (.psd or .psb)");
    auto bytes = PELMORA_TRY(roots_.map(p.path));
    auto d = PELMORA_TRY(OpenDocument::from_file(std::move(bytes)));
    doc_ = std::move(d);
    if (doc_->has_text()) text_->raise(text_->wanted);
    return pjson::to_value(doc_->opened());
  }

  Outcome<json> write_png(const json& params, bool preview) {
    auto p = PELMORA_TRY(read<PictureParams>(params));
    PELMORA_TRY(checked(p.path));
    if (!has_extension(p.path, "png")) return core::unexpected("\"" + p.path + "\" is not a .png path");
    auto target = PELMORA_TRY(roots_.writable(p.path));
    auto d = PELMORA_TRY(current());
    // The PNG writer's libraries, loaded before anything is drawn.
    if (auto loaded = media::load_png_encoder(); !loaded) return core::unexpected(loaded.error().detail);
    const unsigned threads = p.compare ? kComparedPictureThreads : 0;
    const auto img =
        PELMORA_TRY(d->draw([this] { return fonts(); }, preview ? std::optional<std::uint32_t>(1024) : std::nullopt, threads));
    // A compared picture of the very drawing the last one was made of is that file again, while
    // its bytes are as written.
    const bool again = p.compare && compared_ && compared_->drawing.lock() == img &&
                       roots_.link_again(compared_->path, compared_->file, target);
    if (!again) {
      media::PngOptions how = p.compare ? media::kComparedPicturePng : media::kDrawnPicturePng;
      how.threads = threads;
      // Written into the new file as it is made: the encoded picture is held once, in its pieces,
      // each let go once written. A compared picture is read back at once and thrown away: it is
      // put in place whole, but not flushed to the disk.
      compared_.reset();
      std::optional<media::MediaError> not_encoded;
      const auto written = roots_.write_with(
          target, [&](int fd) { return media::encode_png_to_fd(*img, how, fd, not_encoded); }, /*durable=*/!p.compare);
      if (not_encoded) return core::unexpected("the picture cannot be encoded: " + not_encoded->message());
      PELMORA_TRY(written);
      if (p.compare)
        if (auto file = roots_.written(target)) compared_ = ComparedPicture{target, img, *file};
    }
    json out{{"path", target}, {"width", img->width()}, {"height", img->height()}};
    if (auto w = d->draw_warnings(); !w.empty()) out["warnings"] = std::move(w);
    return out;
  }

  Outcome<json> place(const json& params) {
    auto p = PELMORA_TRY(read<PathParams>(params));
    auto d = PELMORA_TRY(current());
    auto bytes = PELMORA_TRY(roots_.read(p.path));
    // Told from its header, the picture is decoded no larger than covering the canvas needs it (as
    // far as its codec allows), once that is found to fit beside the document.
    const auto header = media::read_picture_header(bytes);
    if (!header) return core::unexpected("\"" + p.path + "\" is not a picture: " + header.error().message());
    if (auto loaded = media::load_decoder(header->format); !loaded) return core::unexpected(loaded.error().detail);
    const double scale = std::max(double(d->width()) / header->width, double(d->height()) / header->height);
    const std::uint32_t shrink = media::shrink_within(header->width, header->height, header->width * scale, header->height * scale);
    // Decoded, and taken into the document's colours beside its samples.
    const media::PictureSpace into = d->pictures();
    const media::PixelRect decoded = media::shrunk_size(*header, shrink);
    const std::uint64_t taking = std::uint64_t{decoded.width} * decoded.height *
                                 ((header->by_codec_library ? 4U : header->channels) * (header->depth / 8U) + 4U * (into.depth / 8U));
    PELMORA_TRY(d->fits_beside(std::max(media::decoding_bytes(*header, shrink), taking)));
    media::OwnProfile own = media::OwnProfile::None;
    auto pic = media::decode_picture_in(bytes, shrink, into, media::kPictureLimits, &own);
    if (!pic) return core::unexpected(not_decoded(p.path, pic.error()));
    auto id = PELMORA_TRY(d->place(std::filesystem::path(p.path).stem().string(), *pic));
    json out{{"layer", id}};
    if (auto words = layers::profile_not_applied("picture \"" + p.path + "\"", own); !words.empty())
      out["warnings"] = json::array({std::move(words)});
    return out;
  }

  static json report(const TextReport& r) {
    json out{{"lines", r.lines},
             {"bounds", r.bounds},
             {"runs", json::array({json{{"style", {{"font_family", r.font}}}}})}};
    if (r.box) out["shape"] = json{{"Box", {{"width", (*r.box)[0]}, {"height", (*r.box)[1]}}}};
    else out["shape"] = json{{"Point", json::object()}};
    json warnings(r.notes);
    if (r.font_missing) warnings.push_back("the font " + r.font + std::string(psd::phrase::kFontNotInstalled));
    if (!warnings.empty()) out["warnings"] = std::move(warnings);
    return out;
  }

  Outcome<json> command(const std::string& name, const json& params) {
    if (name == "type.fonts") {
      auto p = PELMORA_TRY(read<FamilyParams>(params));
      auto f = PELMORA_TRY(fonts());
      json faces = json::array();
      auto found = f->faces(p.family);
      // A family of other desktops answers with the faces its text is set in, and says which.
      std::optional<typeset::FontLibrary::Choice> instead;
      if (found.empty() && (instead = f->choose(p.family)) && !instead->note.empty()) found = f->faces(instead->face.family);
      for (const auto& face : found)
        faces.push_back(pjson::to_value(lumara::FontFace{face.family, face.postscript_name, face.style}));
      json out{{"faces", faces}};
      if (instead && !instead->note.empty()) out["warnings"] = json::array({instead->note});
      return out;
    }
    auto d = PELMORA_TRY(current());
    OpenDocument& doc = *d;
    const auto done = [](Outcome<void> r) -> Outcome<json> {
      PELMORA_TRY(std::move(r));
      return json::object();
    };
    if (name == "layer.setProps" || name == "layer.select") {
      auto p = PELMORA_TRY(read<LayerParams>(params));
      if (!p.layer) return core::unexpected(name + " needs a layer");
      if (name == "layer.select") return done(doc.select(*p.layer));
      if (!p.visible) return json::object();
      return done(doc.set_visible(*p.layer, *p.visible));
    }
    if (name == "layer.layerStyle.colorOverlay" || name == "layer.fill.solidColor.set") {
      auto p = PELMORA_TRY(read<ColourParams>(params));
      if (name == "layer.layerStyle.colorOverlay") return done(doc.overlay_selected(p.color, p.opacity.value_or(100)));
      if (!p.layer) return core::unexpected(name + " needs a layer");
      return done(doc.fill(*p.layer, p.color));
    }
    if (name == "type.info") {
      auto p = PELMORA_TRY(read<LayerParams>(params));
      if (!p.layer) return core::unexpected(name + " needs a layer");
      auto f = PELMORA_TRY(fonts());
      auto r = PELMORA_TRY(doc.text_report(*f, *p.layer));
      return report(r);
    }
    if (name == "type.edit") {
      auto p = PELMORA_TRY(read<EditParams>(params));
      auto f = PELMORA_TRY(fonts());
      auto r = PELMORA_TRY(doc.edit_text(*f, p.layer, p.text));
      return report(r);
    }
    if (name == "type.setStyle") {
      auto p = PELMORA_TRY(read<StyleParams>(params));
      auto f = PELMORA_TRY(fonts());
      auto warnings = PELMORA_TRY(doc.set_style(*f, p.layer, p.font, p.size));
      if (warnings.empty()) return json::object();
      return json{{"warnings", std::move(warnings)}};
    }
    if (name == "type.create") {
      auto p = PELMORA_TRY(read<CreateParams>(params));
      auto t = PELMORA_TRY(box_text(p.box, p.text, p.font, p.size, p.color, p.align));
      auto f = PELMORA_TRY(fonts());
      auto id = PELMORA_TRY(doc.create_text(*f, p.name, t));
      return json{{"layer", id}};
    }
    return core::unexpected("unknown command " + name);
  }

  Roots roots_;
  std::optional<OpenDocument> doc_;
  std::optional<typeset::FontLibrary> fonts_;
  std::future<FontsOpened> opening_;
  std::thread loader_;
  std::shared_ptr<TextWanted> text_ = std::make_shared<TextWanted>();
  // The last compared picture written: its path, the drawing it was made of (not kept alive by
  // this) and its file as written.
  struct ComparedPicture {
    std::string path;
    std::weak_ptr<const media::Image> drawing;
    core::FileIdentity file;
  };
  std::optional<ComparedPicture> compared_;
};

// The lines of the standard input, read a block at a time (the engine links no stream library:
// its set-up would be paid by every start of the program, a one-shot `info` among them). The last
// line may lack its line feed.
class InputLines {
 public:
  bool next(std::string& line) {
    for (;;) {
      if (const auto lf = buffer_.find('\n', scanned_); lf != std::string::npos) {
        line.assign(buffer_, start_, lf - start_);
        start_ = scanned_ = lf + 1;
        return true;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return false;
        line.assign(buffer_, start_);
        start_ = scanned_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      scanned_ = buffer_.size();
      char block[1 << 16];
      ssize_t n;
      do n = ::read(STDIN_FILENO, block, sizeof block);
      while (n < 0 && errno == EINTR);
      if (n > 0) buffer_.append(block, static_cast<std::size_t>(n));
      else ended_ = true;  // the end, or a read that failed: no more lines either way
    }
  }

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // no line feed before this
  bool ended_ = false;
};

bool answer(const json& a) {
  std::string line = pjson::value_to_text(a);
  line += '\n';
  return core::write_all(STDOUT_FILENO, line);
}

}  // namespace

int serve_command(const std::vector<std::string>& args, SessionEnd ending) {
  std::string read_root, write_root;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation-read-root" && i + 1 < args.size()) read_root = args[++i];
    else if (args[i] == "--automation-write-root" && i + 1 < args.size()) write_root = args[++i];
    else return fail("unexpected argument " + args[i]);
  }
  if (read_root.empty() || write_root.empty())
    return fail("serve needs --automation-read-root and --automation-write-root");
  auto roots = Roots::open(read_root, write_root);
  if (!roots) return fail(roots.error());
  auto owned = std::make_unique<Session>(std::move(*roots));
  Session& session = *owned;
  // Freeing a session's font index, font configuration and document takes milliseconds that a
  // process about to end has no use for.
  struct Leave {
    std::unique_ptr<Session>& s;
    SessionEnd ending;
    ~Leave() {
      if (ending == SessionEnd::ProcessExits) (void)s.release();
    }
  } leave{owned, ending};
  log_line("serving: reads under " + read_root + ", writes under " + write_root);
  InputLines input;
  std::string line;
  while (input.next(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto req = pjson::from_text<Request>(line);
    if (!req) {
      // Without a readable request there is no id to answer with but null.
      log_line("unreadable request: " + req.error().text());
      if (!answer(json{{"id", nullptr}, {"ok", false}, {"error", "unreadable request: " + req.error().text()}})) return 1;
      continue;
    }
    Outcome<json> r = [&]() -> Outcome<json> {
      try {
        return session.method(req->method, req->params.is_null() ? json::object() : req->params);
      } catch (const std::bad_alloc&) {
        return core::unexpected(std::string("out of memory"));
      }
    }();
    const json a = r ? json{{"id", req->id}, {"ok", true}, {"result", std::move(*r)}}
                     : json{{"id", req->id}, {"ok", false}, {"error", r.error()}};
    if (!r) log_line(req->method + " refused: " + r.error());
    if (!answer(a)) return 1;
  }
  return 0;
}

}  // namespace lumara_cli
