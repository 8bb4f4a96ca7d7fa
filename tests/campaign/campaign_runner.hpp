#pragma once
// The driver shared by the misbehaviour campaigns: runs seeds on a few threads, stops at the
// first failing one and prints it with the command that replays it, and once every run has
// ended checks that no process the runs started (running or zombie) and no descriptor is left.
//
//   PROGRAM [--seeds N] [--first S] [--jobs J]

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zuvo/testing/processes.hpp"

namespace zuvo::campaign {

inline std::string& program_name() {
  static std::string name = "campaign";
  return name;
}

inline void report_failure(std::uint64_t seed, const std::string& failure) {
  std::fprintf(stderr, "campaign: seed %llu failed: %s\nreplay: %s --first %llu --seeds 1\n",
               static_cast<unsigned long long>(seed), failure.c_str(), program_name().c_str(),
               static_cast<unsigned long long>(seed));
  std::fflush(stderr);
}

// Reports a run that cannot be taken back (it is stuck, or its tasks still hold our state) and
// ends the program at once: the seed is what matters.
[[noreturn]] inline void give_up(std::uint64_t seed, const std::string& failure) {
  report_failure(seed, failure);
  std::_Exit(1);
}

inline std::size_t open_descriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// `run_seed` gives "" when every property held, else what failed.
inline int run_campaign(int argc, char** argv, unsigned default_jobs,
                        const std::function<std::string(std::uint64_t)>& run_seed) {
  std::signal(SIGPIPE, SIG_IGN);
  program_name() = argv[0];
  std::uint64_t seeds = 300;
  std::uint64_t first = 1;
  unsigned jobs = default_jobs;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--seeds")
      seeds = value;
    else if (flag == "--first")
      first = value;
    else if (flag == "--jobs")
      jobs = static_cast<unsigned>(std::max(1ULL, value));
  }

  // The runtime's own descriptors (event loop, wake-ups) exist after its first run.
  if (std::string warm = run_seed(0); !warm.empty()) {
    report_failure(0, warm);
    return 1;
  }
  const std::size_t baseline = open_descriptors();

  std::atomic<std::uint64_t> next{first};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::uint64_t seed = next++; seed < first + seeds && !failed; seed = next++) {
        if (std::string failure = run_seed(seed); !failure.empty()) {
          failed = true;
          report_failure(seed, failure);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (failed) return 1;

  // Every Pi must have been reaped: nothing the runs started is left, running or zombie (the
  // runtime's child keeper, the parent of all of them, stays). A grandchild killed with its
  // group as the last run ended may still be on its way out.
  auto left = zuvo::testing::started_processes();
  for (int i = 0; i < 500 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = zuvo::testing::started_processes();
  }
  if (!left.empty()) {
    std::fprintf(stderr, "campaign: %zu process(es) left behind, pid %d first\n", left.size(),
                 static_cast<int>(left.front().pid));
    return 1;
  }
  // Tasks of the last runs may still be letting go of their pipes when the runs answer.
  std::size_t now = open_descriptors();
  for (int i = 0; i < 500 && now > baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = open_descriptors();
  }
  if (now > baseline) {
    std::fprintf(stderr, "campaign: %zu descriptors open after the runs, %zu before\n", now,
                 baseline);
    return 1;
  }
  std::printf("campaign: every one of %llu scripts held (seeds %llu to %llu)\n",
              static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + seeds - 1));
  return 0;
}

}  // namespace zuvo::campaign
