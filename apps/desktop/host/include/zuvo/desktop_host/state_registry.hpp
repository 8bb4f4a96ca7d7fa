#pragma once
// Application-wide state looked up by type. The host registers its few
// long-lived handles once at start-up; commands on any thread look them up.

#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace zuvo::desktop_host {

// Thread-safe. Entries are never replaced or removed, so a pointer handed out
// stays the registered one for the rest of the run.
class StateRegistry {
 public:
  // Registers `state` as the one value of type T. False, and nothing changes,
  // when T is already registered or `state` is null (a null entry could not be
  // told apart from a missing one).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    if (state == nullptr) return false;
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered value of type T, or nullptr when none is.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace zuvo::desktop_host
