// The writers: text in declaration order (compact or indented), the value tree, and a tree as text.

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "json/engine.hpp"
#include "json/indented.hpp"
#include "text_util.hpp"

namespace pjson {

namespace detail {

namespace {

using json = nlohmann::json;

template <class I>
const I* as(const void* p) {
  return static_cast<const I*>(p);
}

constexpr const char* kPathError = "path contains invalid UTF-8 characters";

// Whether the writer markers leave member `f` (of type `ft`, at `m`) out.
bool left_out(const FieldInfo& f, const TypeInfo* ft, const void* m) {
  // This marker acts on optionals only; on another kind it has no effect.
  if ((f.markers & kSkipIfNone) && ft->kind == Kind::Optional && ft->size(m) == 0) return true;
  // A type without a size function has no notion of empty, so its member is kept. An optional
  // without a value has size 0 and is left out under this marker too.
  return (f.markers & kSkipIfEmpty) && ft->size && ft->size(m) == 0;
}

// Calls `write(field, type, member)` for each member a record writes, in declaration order, with a
// flattened record's members in its place; stops at the first false.
template <class Write>
bool each_written_field(const RecordInfo& r, const void* obj, Write& write) {
  for (std::size_t i = 0; i < r.count; ++i) {
    const FieldInfo& f = r.fields[i];
    const TypeInfo* ft = f.type();
    // The accessor takes a mutable pointer; the cast only satisfies its signature, and the writers
    // here just read through the result.
    const void* m = f.access(const_cast<void*>(obj));
    // Tested before flattening, so a flattened record's own field can be left out as a whole.
    if (left_out(f, ft, m)) continue;
    // The marker counts only for a record; a marked member of another kind is written under its
    // own key like the rest.
    if ((f.markers & kFlatten) && ft->kind == Kind::Record) {
      // Passing on the same callback keeps its state, such as whether a comma is due, across the
      // nesting.
      if (!each_written_field(*ft->record, m, write)) return false;
      continue;
    }
    if (!write(f, ft, m)) return false;
  }
  return true;
}

// The spelling of a plain enum's value, or nullptr for a value outside the declaration.
const std::string_view* spelling_of(const TypeInfo* t, const void* p) {
  const EnumInfo& e = *t->enumeration;
  const auto val = t->enum_get(p);
  // Values and spellings are parallel arrays, so the index found in one serves the other. If two
  // entries share a value, the first spelling is used. The result points into the descriptor's
  // table, not at a copy.
  for (std::size_t i = 0; i < e.count; ++i) {
    if (e.values[i] == val) return &e.spellings[i];
  }
  return nullptr;
}

// The layout of containers: compact, or indented by two spaces per level with every member and
// element on its own line and ": " after a key; an empty container stays "[]" or "{}".
class Layout {
 public:
  // Keeps a reference to the output, which must outlive the layout. A level other than 0 lets a
  // nested value continue at the depth of its surroundings.
  Layout(std::string& out, bool indented, int level = 0) : out_(out), indented_(indented), level_(level) {}

  void open(char bracket) {
    out_ += bracket;
    ++level_;
  }
  // `empty`: nothing was written since open().
  void close(char bracket, bool empty) {
    // The level drops before the line break so that the closing bracket lines up with the line
    // that opened it: an indented list of 1 is "[", a line with two spaces and "1", then "]" in
    // the first column.
    --level_;
    if (indented_ && !empty) line();
    out_ += bracket;
  }
  // Before each member or element.
  void item(bool& first) {
    // The comma goes in front of each item but the first, so there is no trailing comma to take
    // back at the end. The caller owns the flag, one per open container, and hands it to close()
    // as its measure of emptiness.
    if (!first) out_ += ',';
    first = false;
    if (indented_) line();
  }
  // Leaves the output right after the colon, so exactly one value has to be written next.
  void key(std::string_view k, bool& first) {
    item(first);
    append_quoted(k, out_);
    if (indented_) out_ += ": ";
    else out_ += ':';
  }
  bool indented() const { return indented_; }
  int level() const { return level_; }

 private:
  void line() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
  }
  std::string& out_;
  bool indented_;
  int level_;
};

// Declared ahead because TextWriter::tree needs it, while its body comes after the class.
void append_tree(const nlohmann::json& v, std::string& out, Layout& layout);

// Walks a value by its type descriptor and appends the text as it goes. A false from write means
// failure, with the reason in err for a path that is not valid UTF-8; half-written text may then
// be left in the output, and write_text_in cuts it off.
class TextWriter {
 public:
  TextWriter(std::string& out, bool indented) : out_(out), layout_(out, indented) {}
  std::string err;

  bool write(const TypeInfo* t, const void* p);
  bool write_fields(const RecordInfo& r, const void* obj, bool& first);

 private:
  void key(std::string_view k, bool& first) { layout_.key(k, first); }
  // A value tree inside the record goes on at the record's level.
  void tree(const nlohmann::json& v) {
    // Works on a copy of the level. Opens and closes balance within a tree, so the record's own
    // layout has nothing to take back afterwards.
    Layout nested(out_, layout_.indented(), layout_.level());
    append_tree(v, out_, nested);
  }
  bool write_variant(const TypeInfo* t, const void* p);
  std::string& out_;
  Layout layout_;
};

// Fills the buffer from its end, since division yields the last digit first. The longest 64-bit
// value has 20 digits, which with a sign fits in 24 characters. The loop body runs once even for
// 0, so that zero still gives a digit.
void append_int(std::string& out, std::uint64_t u, bool neg) {
  char buf[24];
  char* e = buf + sizeof buf;
  char* s = e;
  do {
    *--s = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) *--s = '-';
  out.append(s, static_cast<std::size_t>(e - s));
}

void append_signed(std::string& out, std::int64_t v) {
  // Negates in unsigned arithmetic because the smallest int64 has no positive counterpart:
  // -9223372036854775808 gives the magnitude 9223372036854775808 without signed overflow.
  if (v < 0) append_int(out, static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v), true);
  else append_int(out, static_cast<std::uint64_t>(v), false);
}

bool TextWriter::write(const TypeInfo* t, const void* p) {
  switch (t->kind) {
    case Kind::Bool: out_ += *as<bool>(p) ? "true" : "false"; return true;
    case Kind::U8: append_int(out_, *as<std::uint8_t>(p), false); return true;
    case Kind::U16: append_int(out_, *as<std::uint16_t>(p), false); return true;
    case Kind::U32: append_int(out_, *as<std::uint32_t>(p), false); return true;
    case Kind::U64: case Kind::USize: append_int(out_, *as<std::uint64_t>(p), false); return true;
    case Kind::I8: append_signed(out_, *as<std::int8_t>(p)); return true;
    case Kind::I16: append_signed(out_, *as<std::int16_t>(p)); return true;
    case Kind::I32: append_signed(out_, *as<std::int32_t>(p)); return true;
    case Kind::I64: append_signed(out_, *as<std::int64_t>(p)); return true;
    case Kind::F32: case Kind::F32InRange: append_f32(*as<float>(p), out_); return true;
    case Kind::F64: append_f64(*as<double>(p), out_); return true;
    case Kind::String: append_quoted(*as<std::string>(p), out_); return true;
    case Kind::Path: {
      const std::string& s = as<std::filesystem::path>(p)->native();
      // An ill-formed path fails the whole write, whereas an ill-formed string is repaired by
      // append_quoted: a path with replaced bytes would name a different file.
      if (!core::is_valid_utf8(s)) {
        err = kPathError;
        return false;
      }
      append_quoted(s, out_);
      return true;
    }
    case Kind::Any: tree(*as<json>(p)); return true;
    case Kind::Optional:
      if (t->size(p) == 0) {
        out_ += "null";
        return true;
      }
      // A present value is written bare, with nothing to show that it was optional. An optional
      // holding an empty optional therefore also comes out as null.
      return write(t->inner(), t->at(const_cast<void*>(p), 0));
    case Kind::List: {
      layout_.open('[');
      const TypeInfo* inner = t->inner();
      const std::size_t n = t->size(p);
      bool first = true;
      for (std::size_t i = 0; i < n; ++i) {
        layout_.item(first);
        // Returns with the bracket still open, which does no harm as the text is dropped on
        // failure.
        if (!write(inner, t->at(const_cast<void*>(p), i))) return false;
      }
      layout_.close(']', first);
      return true;
    }
    case Kind::FixedArray: case Kind::Tuple: {
      layout_.open('[');
      bool first = true;
      for (std::size_t i = 0; i < t->fixed_size; ++i) {
        layout_.item(first);
        // Each tuple position has its own type, while the elements of a fixed array share one.
        const TypeInfo* et = t->kind == Kind::Tuple ? t->elements[i]() : t->inner();
        if (!write(et, t->at(const_cast<void*>(p), i))) return false;
      }
      layout_.close(']', first);
      return true;
    }
    case Kind::Set: {
      layout_.open('[');
      // The callback captures nothing and gets its state through the void pointer, so everything
      // that it needs is gathered here.
      struct Ctx {
        TextWriter* w;
        const TypeInfo* inner;
        bool first;
        bool ok;
      } ctx{this, t->inner(), true, true};
      t->each(p, &ctx, [](void* c, const void*, const void* e) {
        auto& x = *static_cast<Ctx*>(c);
        // The callback returns nothing and so cannot end the walk; after a failure the remaining
        // elements are passed over by this test.
        if (!x.ok) return;
        x.w->layout_.item(x.first);
        x.ok = x.w->write(x.inner, e);
      });
      layout_.close(']', ctx.first);
      return ctx.ok;
    }
    case Kind::Map: {
      layout_.open('{');
      struct Ctx {
        TextWriter* w;
        const TypeInfo* kt;
        const TypeInfo* vt;
        bool first;
        bool ok;
      } ctx{this, t->key(), t->inner(), true, true};
      t->each(p, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        if (!x.ok) return;
        // JSON keys are strings, so a key is either an enum, written by its spelling, or is taken
        // to be a std::string without further check.
        if (x.kt->kind == Kind::Enum) {
          const std::string_view* name = spelling_of(x.kt, k);
          // An enum key outside the declaration has no spelling; it is written as an empty key,
          // because an object member cannot go without one.
          x.w->key(name ? *name : std::string_view(), x.first);
        } else {
          x.w->key(*static_cast<const std::string*>(k), x.first);
        }
        x.ok = x.w->write(x.vt, v);
      });
      layout_.close('}', ctx.first);
      return ctx.ok;
    }
    case Kind::Record: {
      layout_.open('{');
      bool first = true;
      if (!write_fields(*t->record, p, first)) return false;
      layout_.close('}', first);
      return true;
    }
    case Kind::Enum:
      if (const std::string_view* name = spelling_of(t, p)) append_quoted(*name, out_);
      else out_ += "null";  // a value outside the declaration has no spelling
      return true;
    case Kind::Variant:
      return write_variant(t, p);
    case Kind::Codec:
      // The codec hands over a finished tree, which is then laid out at the current depth like an
      // Any member.
      tree(t->codec->write(p));
      return true;
  }
  return false;
}

// Writes members without the braces, so that a caller can put something of its own into the same
// object. The first flag comes from outside for this reason: after a variant's tag it is already
// false, and the first member gets its comma.
bool TextWriter::write_fields(const RecordInfo& r, const void* obj, bool& first) {
  auto member = [&](const FieldInfo& f, const TypeInfo* ft, const void* m) {
    key(f.key, first);
    return write(ft, m);
  };
  return each_written_field(r, obj, member);
}

// Looks up the active alternative and wraps its content as the tagging asks. An alternative
// without a type has no content and is shown by its spelling alone, or by null when untagged.
bool TextWriter::write_variant(const TypeInfo* t, const void* p) {
  const VariantInfo& v = *t->variant;
  const std::size_t i = v.index(p);
  const AltInfo& a = v.alts[i];
  const void* content = v.get(p);
  switch (v.tagging) {
    case Tagging::External:
      // A bare alternative is just its quoted spelling, such as "Empty"; one with content is an
      // object with a single member, such as {"Rect":...}.
      if (!a.type) {
        append_quoted(a.spelling, out_);
        return true;
      } else {
        layout_.open('{');
        bool first = true;
        key(a.spelling, first);
        if (!write(a.type(), content)) return false;
        // The spelling key has been written, so the object cannot be empty here.
        layout_.close('}', false);
        return true;
      }
    case Tagging::Internal: {
      layout_.open('{');
      bool first = true;
      key(v.tag, first);
      append_quoted(a.spelling, out_);
      // Puts the content's members beside the tag in the same object, as in {"type":"rect","w":1}.
      // This works only for a record, so the content type of an internally tagged alternative must
      // be one; its kind is not tested.
      if (a.type && !write_fields(*a.type()->record, content, first)) return false;
      layout_.close('}', false);
      return true;
    }
    case Tagging::Adjacent: {
      layout_.open('{');
      bool first = true;
      key(v.tag, first);
      append_quoted(a.spelling, out_);
      // Without content the object holds the tag alone, and the content key is left out instead of
      // being set to null.
      if (a.type) {
        key(v.content, first);
        if (!write(a.type(), content)) return false;
      }
      layout_.close('}', false);
      return true;
    }
    case Tagging::Untagged:
      if (!a.type) {
        out_ += "null";
        return true;
      }
      // Nothing in the output names the alternative; the text is that of the content by itself.
      return write(a.type(), content);
  }
  return false;
}

// Recurses through a tree with the same number and string rules as TextWriter, so a value reads
// alike whichever way it arrives. Object members come in the tree's own order, which
// nlohmann::json sorts by key, not in declaration order.
void append_tree(const nlohmann::json& v, std::string& out, Layout& layout) {
  switch (v.type()) {
    case json::value_t::null: out += "null"; return;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_unsigned: append_int(out, v.get<std::uint64_t>(), false); return;
    case json::value_t::number_integer: append_signed(out, v.get<std::int64_t>()); return;
    case json::value_t::number_float: append_f64(v.get<double>(), out); return;
    case json::value_t::string: append_quoted(v.get_ref<const std::string&>(), out); return;
    case json::value_t::array: {
      layout.open('[');
      bool first = true;
      for (const auto& e : v) {
        layout.item(first);
        append_tree(e, out, layout);
      }
      layout.close(']', first);
      return;
    }
    case json::value_t::object: {
      layout.open('{');
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        layout.key(k, first);
        append_tree(e, out, layout);
      }
      layout.close('}', first);
      return;
    }
    default: out += "null"; return;  // binary values have no JSON text
  }
}

// The counterpart of TextWriter that builds a tree instead of text. It needs no comma or indent
// state, but the declaration order of members is lost, since the tree sorts its keys. After a
// failure the tree may be half filled, and write_value clears it.
class ValueWriter {
 public:
  std::string err;
  bool write(const TypeInfo* t, const void* p, json& out);
  bool write_fields(const RecordInfo& r, const void* obj, json& out);
};

bool ValueWriter::write(const TypeInfo* t, const void* p, json& out) {
  switch (t->kind) {
    case Kind::Bool: out = *as<bool>(p); return true;
    case Kind::U8: out = static_cast<std::uint64_t>(*as<std::uint8_t>(p)); return true;
    case Kind::U16: out = static_cast<std::uint64_t>(*as<std::uint16_t>(p)); return true;
    case Kind::U32: out = static_cast<std::uint64_t>(*as<std::uint32_t>(p)); return true;
    case Kind::U64: case Kind::USize: out = *as<std::uint64_t>(p); return true;
    case Kind::I8: case Kind::I16: case Kind::I32: case Kind::I64: {
      // The narrow types are widened with their sign, so an int8 of -5 stays -5 in the int64.
      std::int64_t v = t->kind == Kind::I8 ? *as<std::int8_t>(p)
                       : t->kind == Kind::I16 ? *as<std::int16_t>(p)
                       : t->kind == Kind::I32 ? *as<std::int32_t>(p)
                                              : *as<std::int64_t>(p);
      // Non-negative numbers are held as unsigned, as the parser holds them.
      if (v >= 0) out = static_cast<std::uint64_t>(v);
      else out = v;
      return true;
    }
    case Kind::F32: case Kind::F32InRange: case Kind::F64: {
      // A float is widened exactly, and the tree no longer knows that it was one: 0.1f is held as
      // 0.10000000149011612 and prints so from the tree, while TextWriter writes "0.1" directly.
      const double d = t->kind == Kind::F64 ? *as<double>(p) : static_cast<double>(*as<float>(p));
      // Stores null itself for a non-finite value, in line with what the text writer puts out.
      if (std::isfinite(d)) out = d;
      else out = nullptr;
      return true;
    }
    case Kind::String: out = *as<std::string>(p); return true;
    case Kind::Path: {
      const std::string& s = as<std::filesystem::path>(p)->native();
      if (!core::is_valid_utf8(s)) {
        err = kPathError;
        return false;
      }
      out = s;
      return true;
    }
    case Kind::Any: out = *as<json>(p); return true;
    case Kind::Optional:
      if (t->size(p) == 0) {
        out = nullptr;
        return true;
      }
      return write(t->inner(), t->at(const_cast<void*>(p), 0), out);
    case Kind::List: case Kind::FixedArray: case Kind::Tuple: {
      // Made an array before the loop so that an empty container gives [] and not null.
      out = json::array();
      const std::size_t n = t->kind == Kind::List ? t->size(p) : t->fixed_size;
      for (std::size_t i = 0; i < n; ++i) {
        const TypeInfo* et = t->kind == Kind::Tuple ? t->elements[i]() : t->inner();
        json e;
        if (!write(et, t->at(const_cast<void*>(p), i), e)) return false;
        out.push_back(std::move(e));
      }
      return true;
    }
    case Kind::Set: {
      out = json::array();
      struct Ctx {
        ValueWriter* w;
        const TypeInfo* inner;
        json* out;
        bool ok;
      } ctx{this, t->inner(), &out, true};
      t->each(p, &ctx, [](void* c, const void*, const void* e) {
        auto& x = *static_cast<Ctx*>(c);
        if (!x.ok) return;
        json v;
        x.ok = x.w->write(x.inner, e, v);
        // Appends even after a failed write; the incomplete tree is discarded by write_value in
        // that case.
        x.out->push_back(std::move(v));
      });
      return ctx.ok;
    }
    case Kind::Map: {
      out = json::object();
      struct Ctx {
        ValueWriter* w;
        const TypeInfo* kt;
        const TypeInfo* vt;
        json* out;
        bool ok;
      } ctx{this, t->key(), t->inner(), &out, true};
      t->each(p, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        if (!x.ok) return;
        std::string key;
        if (x.kt->kind == Kind::Enum) {
          // Without a spelling the key stays empty, as in the text. Several such keys share one
          // entry in the tree, where the last value stays.
          if (const std::string_view* name = spelling_of(x.kt, k)) key = std::string(*name);
        } else {
          key = *static_cast<const std::string*>(k);
        }
        json val;
        x.ok = x.w->write(x.vt, v, val);
        (*x.out)[key] = std::move(val);
      });
      return ctx.ok;
    }
    case Kind::Record:
      // Set up before the members are written, so a record with all its members left out is {} and
      // not null.
      out = json::object();
      return write_fields(*t->record, p, out);
    case Kind::Enum:
      if (const std::string_view* name = spelling_of(t, p)) out = std::string(*name);
      else out = nullptr;
      return true;
    case Kind::Variant: {
      const VariantInfo& vi = *t->variant;
      const std::size_t i = vi.index(p);
      const AltInfo& a = vi.alts[i];
      const void* content = vi.get(p);
      switch (vi.tagging) {
        case Tagging::External:
          if (!a.type) {
            out = std::string(a.spelling);
            return true;
          } else {
            // Builds the content on its own first, then moves it under the spelling key.
            json c;
            if (!write(a.type(), content, c)) return false;
            out = json::object();
            out[std::string(a.spelling)] = std::move(c);
            return true;
          }
        case Tagging::Internal:
          out = json::object();
          if (a.type && !write_fields(*a.type()->record, content, out)) return false;
          // Set after the content's members, so the tag wins over a member with the same key.
          // Writing it last costs no order, as the tree sorts its keys.
          out[std::string(vi.tag)] = std::string(a.spelling);
          return true;
        case Tagging::Adjacent:
          out = json::object();
          out[std::string(vi.tag)] = std::string(a.spelling);
          if (a.type) {
            json c;
            if (!write(a.type(), content, c)) return false;
            out[std::string(vi.content)] = std::move(c);
          }
          return true;
        case Tagging::Untagged:
          if (!a.type) {
            out = nullptr;
            return true;
          }
          return write(a.type(), content, out);
      }
      return false;
    }
    case Kind::Codec:
      out = t->codec->write(p);
      return true;
  }
  return false;
}

// Adds members to the object that the caller has prepared and leaves existing ones in place, which
// lets an internally tagged variant share its object with its content.
bool ValueWriter::write_fields(const RecordInfo& r, const void* obj, json& out) {
  auto member = [&](const FieldInfo& f, const TypeInfo* ft, const void* m) {
    json v;
    if (!write(ft, m, v)) return false;
    // Assigns by key, so if a flattened record repeats a key, the later member replaces the
    // earlier one, whereas the text writer puts out both.
    out[std::string(f.key)] = std::move(v);
    return true;
  };
  return each_written_field(r, obj, member);
}

}  // namespace

namespace {
// Appends to what the caller already has in out. An empty result means success; otherwise it is
// the reason, and out is back at its former length.
std::string write_text_in(const TypeInfo* type, const void* value, std::string& out, bool indented) {
  const std::size_t size = out.size();
  TextWriter w(out, indented);
  if (w.write(type, value)) return {};
  // Cuts off the partial text only, so earlier content of the buffer survives a failure.
  out.resize(size);
  // The move is spelled out because err is a member of a local object, and returning it plainly
  // would copy it.
  return std::move(w.err);
}
}  // namespace

std::string write_text(const TypeInfo* type, const void* value, std::string& out) {
  return write_text_in(type, value, out, false);
}

std::string write_indented_text(const TypeInfo* type, const void* value, std::string& out) {
  return write_text_in(type, value, out, true);
}

// Uses the same convention as the text functions, an empty string for success, but replaces the
// earlier content of out: with the new tree, or with null on failure.
std::string write_value(const TypeInfo* type, const void* value, nlohmann::json& out) {
  ValueWriter w;
  if (w.write(type, value, out)) return {};
  out = nullptr;
  return std::move(w.err);
}

// For callers that have no use for the reason: a failed write, such as one with an ill-formed path
// inside, becomes the text null for the whole value, not just for the member at fault.
std::string text_or_null(const TypeInfo* type, const void* value) {
  std::string out;
  if (auto e = write_text(type, value, out); !e.empty()) return "null";
  return out;
}

// The same fallback for a tree, with a JSON null in place of the whole value.
nlohmann::json value_or_null(const TypeInfo* type, const void* value) {
  nlohmann::json out;
  if (auto e = write_value(type, value, out); !e.empty()) return nullptr;
  return out;
}

}  // namespace detail

// Appends in compact form at the end of out, so it can continue a text that is being put together.
void append_value_text(const nlohmann::json& v, std::string& out) {
  detail::Layout layout(out, false);
  detail::append_tree(v, out, layout);
}

std::string value_to_text(const nlohmann::json& v) {
  std::string out;
  append_value_text(v, out);
  return out;
}

// Starts at level 0, so the outermost closing bracket stands in the first column; there is no line
// break at the end.
std::string value_to_indented_text(const nlohmann::json& v) {
  std::string out;
  detail::Layout layout(out, true);
  detail::append_tree(v, out, layout);
  return out;
}

std::string shell_invalid_args(std::string_view argument, std::string_view command, const JsonError& error) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`: " + error.text();
}

std::string shell_missing_key(std::string_view command, std::string_view argument) {
  return "command " + std::string(command) + " missing required key " + std::string(argument);
}

}  // namespace pjson
