#pragma once
// Objects that commands take by type: one object per type, registered once (usually by the setup
// hook); a second registration of the same type keeps the first object.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace studio {

class ManagedState {
 public:
  ManagedState() = default;
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  // Registers `value` as the object of type T. Returns false, and keeps the object already
  // registered, when T has one.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    if (!value) return false;
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    return manage(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The object of type T, or null when none is registered. Objects live as long as the registry
  // (or longer, for holders of the shared pointer).
  template <class T>
  T* try_get() const {
    std::shared_lock lock(mutex_);
    const auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  std::shared_ptr<T> try_get_shared() const {
    std::shared_lock lock(mutex_);
    const auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace studio
