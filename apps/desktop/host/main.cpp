#include <csignal>

#include "zuvo/desktop_host/app/run.hpp"

int main() {
  // First of all: a write to a pipe whose reader is gone (Pi's standard input
  // after Pi ended) must fail with an error instead of ending the host.
  std::signal(SIGPIPE, SIG_IGN);
  return zuvo::desktop_host::run();
}
