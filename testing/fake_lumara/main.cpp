// A stand-in for the photo engine `lumara-cli`, for tests. Each test copies it, as "lumara-cli",
// into a folder of its own beside a scenario file (scenario.json) that sets its version text, its
// fonts and its misbehaviour; every argument list and every session request is appended to
// journal.jsonl in that folder (unless the scenario says "journal": false).
//
// Its documents are the fixture PSDs of testing/fake_psd.hpp: the layer tree lives in an image
// resource, with members of the fake's own beside the engine's (a layer's "color", a paragraph
// text's "box", the "placed" digest and "placedColor" of a picture put into a smart object, a fill
// layer's "fill", an "overlay", and the "corners" of a turned frame: the four points, x and y, of the
// quad it draws in inside its bounds, whose sides' mean lengths a smart object is told as its
// "frameSize" where it gives none). Renders paint each visible layer that has bounds, the topmost
// (first listed) last, in its overlay, fill, placed or own colour over white, over its bounds or the
// pixels whose middle lies in its corners' quad (taken as convex); "doc.render" shrinks the
// picture to 1024 pixels on its long side, "doc.save" keeps it full size. Texts are laid out at
// 0.5 × size per character and 1.2 × size per line, wrapped at their box; a font outside the fake's
// face list lays out no lines. Session layer ids are the one-shot ids plus 1000.
//
// Written with nlohmann's JSON on purpose: it shares no code with the driver's readers.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "media/codec.hpp"
#include "media/color.hpp"
#include "media/image.hpp"
#include "testing/fake_psd.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::uint64_t kSessionIdOffset = 1000;

fs::path g_dir;
json g_scenario = json::object();

[[noreturn]] void hang() {
  while (true) ::pause();
}

void journal(const json& entry) {
  if (!g_scenario.value("journal", true)) return;
  std::ofstream f(g_dir / "journal.jsonl", std::ios::app);
  f << entry.dump() << "\n";
}

void write_out(int fd, const std::string& s) {
  std::string_view rest = s;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) std::_Exit(9);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void flood_stderr(std::uint64_t mib) {
  const std::string block(1 << 20, 'e');
  for (std::uint64_t i = 0; i < mib; ++i) write_out(2, block);
}

std::vector<std::string> fonts() {
  if (g_scenario.contains("fonts")) return g_scenario["fonts"].get<std::vector<std::string>>();
  return {"Vazir", "Vazirmatn", "Tahoma", "Bebas Neue Bold", "Roboto"};
}

bool has_font(const std::string& family) {
  for (const auto& f : fonts())
    if (f == family) return true;
  return false;
}

std::size_t chars(std::string_view s) { return core::scalar_count(s); }

// ---- documents ----

struct Doc {
  bool open = false;
  int version = 1;
  std::uint32_t width = 0, height = 0;
  std::uint16_t depth = 8, mode = 3;
  json layers = json::array();
  std::uint64_t selected = 0;
};

std::string mode_name(std::uint16_t mode) {
  switch (mode) {
    case 1: return "Grayscale";
    case 2: return "Indexed";
    case 3: return "RGB";
    case 4: return "CMYK";
    case 9: return "Lab";
    default: return "Unknown";
  }
}

void shift_ids(json& layers, std::uint64_t by) {
  for (auto& l : layers) {
    l["id"] = l["id"].get<std::uint64_t>() + by;
    if (l.contains("children")) shift_ids(l["children"], by);
  }
}

// A turned smart object's frame size, as the engine tells it: the mean lengths of its corners'
// opposite sides.
void tell_frame_sizes(json& layers) {
  for (auto& l : layers) {
    if (l.contains("children") && l["children"].is_array()) tell_frame_sizes(l["children"]);
    if (l.value("kind", "") != "Smart Object" || l.contains("frameSize") || !l.contains("corners")) continue;
    const auto q = l["corners"].get<std::vector<double>>();
    if (q.size() != 8) continue;
    const auto side = [&](int a, int b, int c, int d) {
      return std::llround((std::hypot(q[2 * b] - q[2 * a], q[2 * b + 1] - q[2 * a + 1]) +
                           std::hypot(q[2 * d] - q[2 * c], q[2 * d + 1] - q[2 * c + 1])) / 2);
    };
    l["frameSize"] = {side(0, 1, 3, 2), side(0, 3, 1, 2)};
  }
}

std::optional<Doc> load(const std::string& path, std::string& err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    err = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  const auto psd = testing_support::read_fake_psd(ss.str());
  if (!psd) {
    err = path + " is not a layered document";
    return std::nullopt;
  }
  Doc d;
  d.open = true;
  d.version = psd->version;
  d.width = psd->width;
  d.height = psd->height;
  d.depth = psd->depth;
  d.mode = psd->mode;
  if (!psd->tree_json.empty()) {
    const json tree = json::parse(psd->tree_json, nullptr, false);
    if (tree.is_object() && tree.contains("layers")) d.layers = tree["layers"];
  }
  tell_frame_sizes(d.layers);
  return d;
}

json describe(const Doc& d) {
  return json{{"width", d.width}, {"height", d.height}, {"mode", mode_name(d.mode)},
              {"depth", d.depth}, {"resolution", 72.0},  {"layers", d.layers}};
}

json* find_layer(json& layers, std::uint64_t id) {
  for (auto& l : layers) {
    if (l["id"].get<std::uint64_t>() == id) return &l;
    if (l.contains("children") && l["children"].is_array()) {
      if (json* c = find_layer(l["children"], id)) return c;
    }
  }
  return nullptr;
}

std::uint64_t max_id(const json& layers) {
  std::uint64_t m = 0;
  for (const auto& l : layers) {
    m = std::max(m, l["id"].get<std::uint64_t>());
    if (l.contains("children")) m = std::max(m, max_id(l["children"]));
  }
  return m;
}

std::size_t count_layers(const json& layers) {
  std::size_t n = 0;
  for (const auto& l : layers) n += 1 + (l.contains("children") ? count_layers(l["children"]) : 0);
  return n;
}

// The mean colour of a picture's pixels, each weighted by its opacity.
std::string average_colour(const std::string& path, std::string& err) {
  auto decoded = media::decode_picture_file(path);
  if (!decoded) {
    err = "cannot read picture " + path;
    return {};
  }
  const media::Image rgba = media::convert(std::move(decoded->image), 4);
  std::uint64_t sum[3] = {0, 0, 0}, weight = 0;
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    const std::uint8_t* row = rgba.row(y);
    for (std::uint32_t x = 0; x < rgba.width(); ++x) {
      const std::uint8_t* p = row + x * 4;
      for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
      weight += p[3];
    }
  }
  if (weight == 0) weight = 1;
  return media::hex_color(media::Rgb{static_cast<std::uint8_t>(sum[0] / weight), static_cast<std::uint8_t>(sum[1] / weight),
                                     static_cast<std::uint8_t>(sum[2] / weight)});
}

// The layers in tree order with whether each is shown (itself and every ancestor visible).
void flatten(json& layers, bool shown, std::vector<std::pair<json*, bool>>& out) {
  for (auto& l : layers) {
    const bool me = shown && l.value("visible", true);
    out.emplace_back(&l, me);
    if (l.contains("children")) flatten(l["children"], me, out);
  }
}

// The canvas painted as above; with `long_side`, shrunk to at most that many pixels on its long side
// (never enlarged), as the engine's previews are.
std::string render_png(Doc& d, std::string& err, std::uint32_t long_side = 0) {
  media::Image img(d.width, d.height, 3);
  std::memset(img.data(), 0xFF, img.size_bytes());
  std::vector<std::pair<json*, bool>> flat;
  flatten(d.layers, true, flat);
  for (auto it = flat.rbegin(); it != flat.rend(); ++it) {
    const json& l = *it->first;
    if (!it->second || l.value("kind", "") == "Group" || !l.contains("bounds") || !l["bounds"].is_array()) continue;
    if (l.contains("text") && l["text"].value("text", "").empty()) continue;
    std::string colour;
    for (const char* key : {"overlay", "fill", "placedColor", "color"}) {
      if (l.contains(key) && l[key].is_string()) {
        colour = l[key].get<std::string>();
        break;
      }
    }
    const auto rgb = media::hex_color_parse(colour);
    if (!rgb) continue;
    const auto b = l["bounds"].get<std::vector<std::int64_t>>();
    const std::int64_t x0 = std::max<std::int64_t>(b[0], 0), y0 = std::max<std::int64_t>(b[1], 0);
    const std::int64_t x1 = std::min<std::int64_t>(b[0] + b[2], d.width), y1 = std::min<std::int64_t>(b[1] + b[3], d.height);
    const std::vector<double> q = l.contains("corners") ? l["corners"].get<std::vector<double>>() : std::vector<double>{};
    // Whether the point lies on the inner side of each of the quad's edges, taken in either turn.
    const auto in_quad = [&](double px, double py) {
      int sides = 0;
      for (int i = 0; i < 4; ++i) {
        const double ax = q[2 * i], ay = q[2 * i + 1], bx = q[(2 * i + 2) % 8], by = q[(2 * i + 3) % 8];
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        sides += cross > 0 ? 1 : cross < 0 ? -1 : 0;
      }
      return sides == 4 || sides == -4;
    };
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) {
        if (q.size() == 8 && !in_quad(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5)) continue;
        std::uint8_t* p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        p[0] = rgb->r;
        p[1] = rgb->g;
        p[2] = rgb->b;
      }
    }
  }
  if (long_side > 0 && std::max(d.width, d.height) > long_side) {
    const double k = double(long_side) / std::max(d.width, d.height);
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(d.width * k)));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(d.height * k)));
    img = media::sample_box(img, w, h);
  }
  auto png = media::encode_png(img);
  if (!png) {
    err = "cannot encode";
    return {};
  }
  return *png;
}

// ---- text ----

struct Layout {
  json lines = json::array();
  std::vector<std::int64_t> bounds = {0, 0, 0, 0};
};

Layout lay_out(const json& layer) {
  Layout out;
  const json text = layer.value("text", json::object());
  const std::string font = text.value("font", "");
  const double size = text.value("sizePt", 0.0);
  const std::string body = text.value("text", "");
  if (!has_font(font) || body.empty()) return out;
  const bool boxed = layer.contains("box");
  const double box_w = boxed ? layer["box"].value("width", 0.0) : 0.0;
  const double cw = 0.5 * size;

  std::vector<std::size_t> line_chars;
  std::vector<std::size_t> line_end;
  std::size_t consumed = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t brk = body.find_first_of("\r\n", start);
    const std::string para = body.substr(start, brk == std::string::npos ? std::string::npos : brk - start);
    if (boxed) {
      std::size_t cur = 0;
      bool first = true;
      std::size_t ws = 0;
      while (true) {
        const std::size_t sp = para.find(' ', ws);
        const std::size_t wl = chars(para.substr(ws, sp == std::string::npos ? std::string::npos : sp - ws));
        if (first) {
          cur = wl;
          first = false;
        } else if (static_cast<double>(cur + 1 + wl) * cw <= box_w) {
          cur += 1 + wl;
        } else {
          consumed += cur + 1;
          line_chars.push_back(cur);
          line_end.push_back(consumed);
          cur = wl;
        }
        if (sp == std::string::npos) break;
        ws = sp + 1;
      }
      consumed += cur;
      line_chars.push_back(cur);
      line_end.push_back(consumed);
    } else {
      consumed += chars(para);
      line_chars.push_back(chars(para));
      line_end.push_back(consumed);
    }
    if (brk == std::string::npos) break;
    start = brk + 1;
  }
  double widest = 0;
  for (std::size_t i = 0; i < line_chars.size(); ++i) {
    const double x1 = static_cast<double>(line_chars[i]) * cw;
    widest = std::max(widest, x1);
    out.lines.push_back(json{{"x0", 0.0},
                             {"x1", x1},
                             {"end", line_end[i]},
                             {"baseline", static_cast<double>(i + 1) * 1.2 * size - 0.2 * size},
                             {"descent", 0.2 * size}});
  }
  std::int64_t x = 0, y = 0;
  if (layer.contains("bounds") && layer["bounds"].is_array()) {
    x = layer["bounds"][0].get<std::int64_t>();
    y = layer["bounds"][1].get<std::int64_t>();
  }
  out.bounds = {x, y, x + std::llround(widest), y + std::llround(static_cast<double>(line_chars.size()) * 1.2 * size)};
  return out;
}

// ---- one-shot commands ----

[[noreturn]] void fail(const std::string& reason, int code = 1) {
  write_out(2, "error: " + reason + "\n");
  std::_Exit(code);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) fail("cannot write " + path);
}

int run_command(const std::vector<std::string>& args) {
  if (args.size() < 2) fail("run needs a document");
  std::string err;
  auto doc = load(args[1], err);
  if (!doc) fail(err);
  std::string out;
  json* current = nullptr;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
      continue;
    }
    if (args[i] != "--cmd" || i + 3 >= args.size() || args[i + 2] != "--params") fail("bad arguments");
    const std::string cmd = args[i + 1];
    const json p = json::parse(args[i + 3], nullptr, false);
    i += 3;
    if (!p.is_object()) fail("params are not an object");
    if (cmd == "layer.smartObjects.convertToSmartObject") {
      current = find_layer(doc->layers, p.value("layer", std::uint64_t{0}));
      if (!current) fail("no such layer");
      if ((*current)["kind"] != "Pixel") fail("not a pixel layer");
      (*current)["kind"] = "Smart Object";
    } else if (cmd == "layer.smartObjects.replaceContents") {
      json* l = p.contains("layer") ? find_layer(doc->layers, p["layer"].get<std::uint64_t>()) : current;
      if (!l) fail("no such layer");
      if ((*l)["kind"] != "Smart Object") fail("not a smart object");
      const std::string pic = p.value("path", "");
      if (!fs::is_regular_file(pic)) fail("no picture at " + pic);
      (*l)["placed"] = core::sha256_hex(read_file(pic));
      (*l)["placedColor"] = average_colour(pic, err);
      if (!err.empty()) fail(err);
    } else {
      fail("unknown command " + cmd);
    }
  }
  if (out.empty()) fail("no output");
  write_file(out, testing_support::fake_psd(doc->width, doc->height, json{{"layers", doc->layers}}.dump(), doc->version));
  return 0;
}

// ---- the session ----

struct Answer {
  bool ok = true;
  json result = json::object();
  std::string error;
};

Answer refuse(std::string why) { return Answer{false, nullptr, std::move(why)}; }

Doc g_doc;
std::string g_doc_name;  // the file name of the open document

Answer command(const std::string& name, const json& p) {
  if (name == "type.fonts") {
    json faces = json::array();
    const std::string family = p.value("family", "");
    if (has_font(family)) faces.push_back(json{{"family", family}, {"postscriptName", family + "-Regular"}, {"style", "Regular"}});
    return Answer{true, json{{"faces", faces}}, {}};
  }
  if (!g_doc.open) return refuse("no document is open");
  if (name == "layer.layerStyle.colorOverlay") {
    json* l = find_layer(g_doc.layers, g_doc.selected);
    if (!l) return refuse("no layer is selected");
    (*l)["overlay"] = p.value("color", "");
    return {};
  }
  json* l = find_layer(g_doc.layers, p.value("layer", std::uint64_t{0}));
  if (name == "type.create") {
    const auto box = p.value("box", std::vector<std::int64_t>{0, 0, 0, 0});
    const std::uint64_t id = max_id(g_doc.layers) + 1;
    json layer = {{"id", id},
                  {"name", p.value("name", "text")},
                  {"kind", "Type"},
                  {"bounds", box},
                  {"color", p.value("color", "#000000")},
                  {"box", {{"width", box[2]}, {"height", box[3]}}},
                  {"text", {{"font", p.value("font", "")}, {"sizePt", p.value("size", 0.0)}, {"text", p.value("text", "")}}}};
    g_doc.layers.insert(g_doc.layers.begin(), layer);
    return Answer{true, json{{"layer", id}}, {}};
  }
  if (!l) return refuse("no such layer");
  if (name == "layer.setProps") {
    if (p.contains("visible")) (*l)["visible"] = p["visible"].get<bool>();
    return {};
  }
  if (name == "layer.select") {
    g_doc.selected = (*l)["id"].get<std::uint64_t>();
    return {};
  }
  if (name == "layer.fill.solidColor.set") {
    const std::string kind = (*l)["kind"];
    if (kind != "Fill" && kind != "Solid Color" && kind != "Solid Color Fill") return refuse("not a fill layer");
    (*l)["fill"] = p.value("color", "");
    return {};
  }
  if (!l->contains("text")) return refuse("not a text layer");
  if (name == "type.setStyle") {
    if (p.contains("font")) (*l)["text"]["font"] = p["font"];
    if (p.contains("size")) (*l)["text"]["sizePt"] = p["size"].get<double>();
    return {};
  }
  if (name == "type.edit") {
    (*l)["text"]["text"] = p.value("text", "");
    const Layout lay = lay_out(*l);
    return Answer{true,
                  json{{"lines", lay.lines},
                       {"bounds", lay.bounds},
                       {"runs", json::array({json{{"style", {{"font_family", (*l)["text"].value("font", "")}}}}})}},
                  {}};
  }
  if (name == "type.info") {
    const Layout lay = lay_out(*l);
    json r = {{"lines", lay.lines}};
    if (l->contains("box")) r["shape"] = json{{"Box", (*l)["box"]}};
    else r["shape"] = json{{"Point", json::object()}};
    return Answer{true, r, {}};
  }
  return refuse("unknown command " + name);
}

Answer method(const std::string& name, const json& p) {
  std::string err;
  if (name == "engine.execute") return command(p.value("command", ""), p.value("params", json::object()));
  if (name == "doc.open") {
    auto d = load(p.value("path", ""), err);
    if (!d) return refuse(err);
    g_doc = std::move(*d);
    g_doc_name = fs::path(p.value("path", "")).filename().string();
    shift_ids(g_doc.layers, kSessionIdOffset);
    return Answer{true, json{{"width", g_doc.width}, {"height", g_doc.height}, {"layers", count_layers(g_doc.layers)},
                             {"warnings", json::array()}},
                  {}};
  }
  if (name == "doc.new") {
    g_doc = Doc{};
    g_doc.open = true;
    g_doc.width = p.value("width", 0U);
    g_doc.height = p.value("height", 0U);
    return {};
  }
  if (!g_doc.open) return refuse("no document is open");
  if (name == "doc.inspect") return Answer{true, describe(g_doc), {}};
  if (name == "doc.close") {
    g_doc = Doc{};
    return {};
  }
  if (name == "doc.save" || name == "doc.render") {
    const std::string path = p.value("path", "");
    const std::string png = render_png(g_doc, err, name == "doc.render" ? 1024 : 0);
    if (png.empty()) return refuse(err);
    write_file(path, png);
    return Answer{true, json{{"path", path}}, {}};
  }
  if (name == "doc.place") {
    const std::string path = p.value("path", "");
    const std::string colour = average_colour(path, err);
    if (!err.empty()) return refuse(err);
    const std::uint64_t id = max_id(g_doc.layers) + 1;
    g_doc.layers.insert(g_doc.layers.begin(), json{{"id", id}, {"name", fs::path(path).stem().string()},
                                                   {"kind", "Pixel"}, {"bounds", {0, 0, g_doc.width, g_doc.height}},
                                                   {"placedColor", colour}});
    return Answer{true, json{{"layer", id}}, {}};
  }
  return refuse("unknown method " + name);
}

// The first serve rule whose "nth" (the request's number from 1), "method" (the method, or the
// command of "engine.execute"), "doc" (the file name of the open document) and "holding" (a text
// the open document's description holds) match.
const json* serve_rule(std::uint64_t nth, const std::string& name) {
  if (!g_scenario.contains("serve")) return nullptr;
  for (const auto& r : g_scenario["serve"]) {
    if (r.contains("nth") && r["nth"].get<std::uint64_t>() != nth) continue;
    if (r.contains("method") && r["method"].get<std::string>() != name) continue;
    if (r.contains("doc") && (!g_doc.open || r["doc"].get<std::string>() != g_doc_name)) continue;
    if (r.contains("holding") &&
        (!g_doc.open || describe(g_doc).dump().find(r["holding"].get<std::string>()) == std::string::npos))
      continue;
    return &r;
  }
  return nullptr;
}

// A PNG's signature and header chunk: `width` × `height` pixels of 8-bit RGB or RGBA (its CRC
// left at zero: a reader of the header alone does not check it).
std::string png_header(std::uint32_t width, std::uint32_t height, int channels) {
  std::string out = "\x89PNG\r\n\x1a\n";
  const auto be32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(13);
  out += "IHDR";
  be32(width);
  be32(height);
  out.push_back(8);
  out.push_back(static_cast<char>(channels == 3 ? 2 : 6));
  out.append(3, '\0');
  be32(0);
  return out;
}

// A tree of `depth` nested groups, the deepest with bounds and text, in the session's ids.
json deep_tree(int depth) {
  json layer = {{"id", kSessionIdOffset + static_cast<std::uint64_t>(depth)}, {"name", "deep"}, {"kind", "Type"},
                {"bounds", {0, 0, 1, 1}}, {"text", {{"font", "Vazir"}}}};
  for (int d = depth - 1; d >= 1; --d) {
    layer = json{{"id", kSessionIdOffset + static_cast<std::uint64_t>(d)}, {"name", "g"}, {"kind", "Group"},
                 {"children", json::array({layer})}};
  }
  return json{{"width", 10}, {"height", 10}, {"layers", json::array({layer})}};
}

void send(const json& answer) { write_out(1, answer.dump() + "\n"); }

int serve() {
  std::string line;
  std::uint64_t nth = 0;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const json req = json::parse(line, nullptr, false);
    journal(json{{"request", req.is_discarded() ? json(line) : req}});
    ++nth;
    const json id = req.is_object() && req.contains("id") ? req["id"] : json();
    const std::string m = req.is_object() ? req.value("method", "") : "";
    const json params = req.is_object() && req.contains("params") ? req["params"] : json::object();
    const std::string name = m == "engine.execute" ? params.value("command", "") : m;

    const json* rule = serve_rule(nth, name);
    if (rule) {
      const std::string act = rule->value("do", "");
      if (act == "hang") hang();
      // Holds the answer until the file "until" exists (a minute at most), then answers as usual;
      // with "changed", until its bytes differ from what they were when the request came.
      if (act == "wait") {
        const std::string until = rule->value("until", std::string());
        if (rule->value("changed", false)) {
          const std::string was = read_file(until);
          for (int i = 0; i < 6000 && read_file(until) == was; ++i) ::usleep(10000);
        } else {
          for (int i = 0; i < 6000 && !fs::exists(until); ++i) ::usleep(10000);
        }
      }
      if (act == "exit") std::_Exit(0);
      if (act == "abort") std::abort();
      if (rule->contains("stderr_mib")) flood_stderr((*rule)["stderr_mib"].get<std::uint64_t>());
      if (act == "plain") write_out(1, "lumara is warming up\n");
      if (act == "not_utf8") write_out(1, "\xff\xfe\x80\n");
      if (act == "earlier_id") send(json{{"id", id.get<std::uint64_t>() - 1}, {"ok", true}, {"result", "stale"}});
      if (act == "fractional_id") {
        send(json{{"id", id.get<double>() + 0.5}, {"ok", true}, {"result", json::object()}});
        continue;
      }
      if (act == "refuse_string") {
        send(json{{"id", id}, {"ok", false}, {"error", "busy"}});
        continue;
      }
      if (act == "refuse_object") {
        send(json{{"id", id}, {"ok", false}, {"error", {{"reason", "busy"}}}});
        continue;
      }
      if (act == "no_result") {
        send(json{{"id", id}, {"ok", true}});
        continue;
      }
      if (act == "no_id") {
        send(json{{"ok", true}, {"result", json::object()}});
        continue;
      }
      if (act == "overlong") {
        write_out(1, "{\"id\":" + id.dump() + ",\"ok\":true,\"result\":\"" + std::string((65u << 20), 'a') + "\"}\n");
        continue;
      }
      // A picture too large to draw in a test: written as a PNG's signature and header alone, of the
      // open document's size, 8-bit, "channels" (3 or 4; 4 unless given) a pixel.
      if (act == "header_only") {
        const std::string path = params.value("path", "");
        write_file(path, png_header(g_doc.width, g_doc.height, rule->value("channels", 4)));
        send(json{{"id", id}, {"ok", true}, {"result", {{"path", path}, {"width", g_doc.width}, {"height", g_doc.height}}}});
        continue;
      }
      if (act == "deep") {
        send(json{{"id", id}, {"ok", true}, {"result", deep_tree((*rule)["depth"].get<int>())}});
        continue;
      }
      if (act == "result") {
        send(json{{"id", id}, {"ok", true}, {"result", (*rule)["result"]}});
        continue;
      }
    }
    Answer a = method(m, params);
    // "warnings": the answer as usual, with the rule's warnings in its result.
    if (rule && rule->contains("warnings") && a.ok && a.result.is_object()) a.result["warnings"] = (*rule)["warnings"];
    if (a.ok) send(json{{"id", id}, {"ok", true}, {"result", a.result}});
    else send(json{{"id", id}, {"ok", false}, {"error", a.error}});
  }
  if (g_scenario.value("ignore_eof", false)) hang();
  return 0;
}

// Scenario rules for one-shot commands: the first rule whose "command" (the first argument) matches
// may write "stdout" and "stderr" texts, flood standard error ("stderr_mib") or output
// ("stdout_mib"), then hang ("hang": true) or exit with "exit".
void one_shot_rule(const std::string& cmd) {
  if (!g_scenario.contains("oneshot")) return;
  for (const auto& r : g_scenario["oneshot"]) {
    if (r.contains("command") && r["command"].get<std::string>() != cmd) continue;
    if (r.contains("stdout")) write_out(1, r["stdout"].get<std::string>());
    if (r.contains("stderr")) write_out(2, r["stderr"].get<std::string>());
    if (r.contains("stderr_mib")) flood_stderr(r["stderr_mib"].get<std::uint64_t>());
    if (r.contains("stdout_mib")) {
      const std::string block(1 << 20, 'o');
      for (std::uint64_t i = 0; i < r["stdout_mib"].get<std::uint64_t>(); ++i) write_out(1, block);
    }
    if (r.value("hang", false)) hang();
    if (r.contains("exit")) std::_Exit(r["exit"].get<int>());
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  g_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (const std::string text = read_file((g_dir / "scenario.json").string()); !text.empty()) {
    g_scenario = json::parse(text, nullptr, false);
    if (!g_scenario.is_object()) g_scenario = json::object();
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  journal(json{{"args", args}, {"cwd", fs::current_path(ec).string()}, {"pid", ::getpid()}});
  if (args.empty()) fail("no command", 2);
  const std::string cmd = args[0];
  one_shot_rule(cmd);
  if (cmd == "--version") {
    write_out(1, g_scenario.value("version", std::string("lumara-cli 0.8.2\n")));
    return 0;
  }
  if (cmd == "info") {
    if (args.size() < 2) fail("info needs a document", 2);
    std::string err;
    const auto doc = load(args[1], err);
    if (!doc) fail(err);
    // "memory": what the engine tells the document takes, as the scenario gives it.
    json info = describe(*doc);
    if (g_scenario.contains("memory")) info["memory"] = g_scenario["memory"];
    write_out(1, info.dump() + "\n");
    return 0;
  }
  if (cmd == "run") return run_command(args);
  if (cmd == "serve") return serve();
  fail("unknown command " + cmd, 2);
}
