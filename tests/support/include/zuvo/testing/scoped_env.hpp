#pragma once
// An environment variable set (or with no value, unset) until the scope ends.
//
// The runtime reads the environment on its own threads whenever it starts a child, so a test may
// change its environment only while none of its work runs on the runtime (the end check makes
// sure no earlier test left any). The fakes take their settings through the child's environment
// instead (FakePi's launcher).

#include <cstdlib>
#include <optional>
#include <string>

namespace zuvo::testing {

class ScopedEnv {
 public:
  // Only remembers the variable, to restore it at the end of the scope.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
  }
  ScopedEnv(const char* name, const std::optional<std::string>& value) : ScopedEnv(name) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace zuvo::testing
