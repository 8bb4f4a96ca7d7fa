// workspace_files on a project of 10,000 entries (50 folders of 199 files: the
// most the listing accepts) against `find DIR -type f | sort` on the same tree
// in the same run. The goal is a ratio of at most 1.5. The command runs on the
// main thread, so its time is also how long the event loop is held; that time
// is printed on its own line. Each side runs --repetitions times (7 by
// default) after one warm-up run; medians are compared. --folders=N and
// --files-per-folder=N change the tree.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/state_registry.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/desktop_host/store/store_commands.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The baseline: the shell pipeline, its whole output read.
double time_find_sort(const fs::path& dir) {
  const std::string command = "find '" + dir.string() + "' -type f | LC_ALL=C sort";
  const auto start = Clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::perror("popen");
    std::exit(1);
  }
  char buffer[65536];
  std::size_t lines = 0;
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
  }
  ::pclose(pipe);
  const auto took = Clock::now() - start;
  if (lines == 0) {
    std::fprintf(stderr, "find | sort listed nothing\n");
    std::exit(1);
  }
  return millis(took);
}

// One workspace_files call through the dispatcher, as the shell makes it on
// the main thread: the time until dispatch returns with the reply given.
double time_workspace_files(zuvo::desktop_host::StateRegistry& states,
                            const std::string& project_id) {
  zuvo::desktop_host::Invocation invocation;
  invocation.command = "workspace_files";
  invocation.arguments = {{"request", {{"projectId", project_id}, {"limit", 100}}}};
  invocation.window_label = "main";
  bool answered = false;
  invocation.resolve = [&](zuvo::desktop_host::CommandReply reply) {
    answered = reply.ok;
    if (!reply.ok) std::fprintf(stderr, "workspace_files failed: %s\n", reply.json.c_str());
  };
  const auto start = Clock::now();
  zuvo::desktop_host::dispatch(states, std::move(invocation));
  const auto took = Clock::now() - start;
  if (!answered) std::exit(1);
  return millis(took);
}

long flag(int argc, char** argv, const char* name, long fallback) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
      return std::strtol(argv[i] + length + 1, nullptr, 10);
    }
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long folders = flag(argc, argv, "--folders", 50);
  const long files_per_folder = flag(argc, argv, "--files-per-folder", 199);
  const long repetitions = std::max(1L, flag(argc, argv, "--repetitions", 7));

  char pattern[] = "/tmp/zuvo-workspace-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path work(pattern);
  const fs::path project = work / "project";
  for (long d = 0; d < folders; ++d) {
    const fs::path folder = project / ("folder-" + std::to_string(d));
    fs::create_directories(folder);
    for (long f = 0; f < files_per_folder; ++f) {
      std::ofstream(folder / ("file-" + std::to_string(f) + ".txt")) << "x";
    }
  }

  double held = 0;
  double baseline = 0;
  {
    auto opened = zuvo::local_store::LocalStore::open(work / "zuvo-local.sqlite3");
    if (!opened) return 1;
    auto store =
        std::make_shared<zuvo::desktop_host::store::DesktopStore>(std::move(opened).value());
    zuvo::desktop_host::StateRegistry states;
    states.manage(store);
    auto opened_project = zuvo::desktop_host::store::project_open(
        *store, zuvo::desktop_host::store::ProjectOpenRequest{project.string()});
    if (!opened_project) return 1;

    std::vector<double> ours;
    std::vector<double> theirs;
    (void)time_workspace_files(states, opened_project->id);
    (void)time_find_sort(project);
    for (long i = 0; i < repetitions; ++i) {
      ours.push_back(time_workspace_files(states, opened_project->id));
      theirs.push_back(time_find_sort(project));
    }
    held = median(ours);
    baseline = median(theirs);
  }
  fs::remove_all(work);

  const long entries = folders * (files_per_folder + 1);
  std::printf("tree: %ld folders, %ld files, %ld entries; %ld repetitions\n", folders,
              folders * files_per_folder, entries, repetitions);
  std::printf("workspace_files (one page of 100): median %.2f ms\n", held);
  std::printf("find DIR -type f | sort:           median %.2f ms\n", baseline);
  std::printf("main thread held per call:         %.2f ms\n", held);
  std::printf("workspace_files: ratio %.2f (goal <= 1.5)\n", held / baseline);
  return 0;
}
