#pragma once
// A property that does not hold aborts the run, so libFuzzer keeps the input
// that broke it as a crash file.

#include <cstdio>
#include <cstdlib>

#define ZUVO_FUZZ_CHECK(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)
