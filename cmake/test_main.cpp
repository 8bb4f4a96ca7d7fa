#include <csignal>

#include <gtest/gtest.h>

#include "zuvo/testing/end_check.hpp"

int main(int argc, char** argv) {
  // Tests write to pipes whose readers may be gone, as the host does.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  zuvo::testing::install_end_check();
  return RUN_ALL_TESTS();
}
