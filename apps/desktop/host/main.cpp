#include <csignal>
#include <cstdio>

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("zuvo-desktop-host %s\n", ZUVO_VERSION);
  return 0;
}
