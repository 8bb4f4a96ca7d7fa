#pragma once
// Helpers shared by the adapter's tests.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "zuvo/pi_adapter/adapter_error.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::pi_adapter {

// Readable failure messages in test output.
inline void PrintTo(const AdapterError& error, std::ostream* os) { *os << describe(error); }
inline void PrintTo(const RequestError& error, std::ostream* os) { *os << describe(error); }

}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuvo-pi-adapter-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (creating its folders) with the given mode.
  std::filesystem::path write(std::string_view name, std::string_view content,
                              std::filesystem::perms mode) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, mode);
    return file;
  }
  std::filesystem::path mkdir(std::string_view name) const {
    const auto dir = path_ / name;
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path path_;
};

inline constexpr auto kExecutable = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kPlain = static_cast<std::filesystem::perms>(0644);

// Runs `work` as a task on the runtime and blocks the test until it ends.
template <class T>
T run_on_runtime(boost::asio::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  runtime::spawn_detached([](boost::asio::awaitable<T> w,
                             std::shared_ptr<std::promise<T>> p) -> boost::asio::awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(w);
        p->set_value();
      } else {
        p->set_value(co_await std::move(w));
      }
    } catch (...) {
      p->set_exception(std::current_exception());
    }
  }(std::move(work), promise));
  return future.get();
}

// Restores an environment variable when the test ends. Only set variables while
// no child is being started: the runtime reads the environment when it spawns.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) {
    ::setenv(name, value.c_str(), 1);
  }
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

// The fake pi program acting out one scenario, with its log of invocations
// and received commands.
class FakePi {
 public:
  explicit FakePi(const nlohmann::json& scenario)
      : scenario_file_(dir_.write("scenario.json", scenario.dump(), kPlain)),
        log_file_(dir_ / "log.jsonl"),
        scenario_env_("ZUVO_FAKE_PI_SCENARIO", scenario_file_.string()),
        log_env_("ZUVO_FAKE_PI_LOG", log_file_.string()) {}

  static std::filesystem::path program() { return ZUVO_FAKE_PI; }

  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(log_file_);
    for (std::string line; std::getline(in, line);) {
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return records;
  }

 private:
  TempDir dir_;
  std::filesystem::path scenario_file_;
  std::filesystem::path log_file_;
  ScopedEnv scenario_env_;
  ScopedEnv log_env_;
};

}  // namespace zuvo::pi_adapter::testing
