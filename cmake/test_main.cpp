#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Tests write to pipes whose readers may be gone, as the host does.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
