#pragma once
// Members marked flatten: their record's members stand in the outer object. The object form of
// the outer record offers every key it does not know to them before treating it as unknown.

#include <string_view>
#include <vector>

#include "json/describe.hpp"

namespace pjson::detail {

inline bool is_flat(const FieldInfo& f) { return (f.markers & kFlatten) && f.type()->kind == Kind::Record; }

class FlatState {
 public:
  explicit FlatState(const RecordInfo& r) {
    for (std::size_t i = 0; i < r.count; ++i) {
      if (r.fields[i].markers & kFlatten) {
        const TypeInfo* t = r.fields[i].type();
        if (t->kind == Kind::Record) members_.push_back({i, std::vector<bool>(t->record->count, false)});
      }
    }
  }
  bool any() const { return !members_.empty(); }

  // The member of a flattened record that `key` names: its table entry, its storage and whether it
  // was seen already (a repeated key).
  bool find(const RecordInfo& r, void* obj, std::string_view key, const FieldInfo*& field, void*& storage,
            bool& repeated) {
    for (auto& [i, seen] : members_) {
      const RecordInfo& inner = *r.fields[i].type()->record;
      for (std::size_t j = 0; j < inner.count; ++j) {
        if (inner.fields[j].key.size() != key.size() || inner.fields[j].key != key) continue;
        field = &inner.fields[j];
        storage = inner.fields[j].access(r.fields[i].access(obj));
        repeated = seen[j];
        seen[j] = true;
        return true;
      }
    }
    return false;
  }

  // After the last key: members of the flattened records that did not come take their absence
  // rules; returns the first required one that is missing, or nullptr.
  const FieldInfo* settle(const RecordInfo& r, void* obj) const {
    for (const auto& [i, seen] : members_) {
      const RecordInfo& inner = *r.fields[i].type()->record;
      void* nested = r.fields[i].access(obj);
      for (std::size_t j = 0; j < inner.count; ++j) {
        if (seen[j]) continue;
        const FieldInfo& f = inner.fields[j];
        if (f.absence == Absence::Required) return &f;
        f.set_default(f.access(nested));
      }
    }
    return nullptr;
  }

 private:
  std::vector<std::pair<std::size_t, std::vector<bool>>> members_;
};

}  // namespace pjson::detail
