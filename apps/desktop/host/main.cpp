#include <csignal>
#include <string_view>
#include <vector>

#include "zuvo/desktop_host/app/run.hpp"

#ifndef ZUVO_DEVELOPMENT_BUILD
#define ZUVO_DEVELOPMENT_BUILD 0
#endif

int main(int argc, char** argv) {
  // First of all: a write to a pipe whose reader is gone (Pi's standard input
  // after Pi ended) must fail with an error instead of ending the host.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return zuvo::desktop_host::run(args, ZUVO_DEVELOPMENT_BUILD != 0);
}
