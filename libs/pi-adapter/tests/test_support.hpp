#pragma once
// The adapter's tests use the common test support (zuvo/testing) under the names they know, and
// print the adapter's errors readably.

#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zuvo/pi_adapter/adapter_error.hpp"
#include "zuvo/testing/fake_pi.hpp"
#include "zuvo/testing/processes.hpp"
#include "zuvo/testing/run_on_runtime.hpp"
#include "zuvo/testing/scoped_env.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::pi_adapter {

// Readable failure messages in test output.
inline void PrintTo(const AdapterError& error, std::ostream* os) { *os << describe(error); }
inline void PrintTo(const RequestError& error, std::ostream* os) { *os << describe(error); }

}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter::testing {

using TempDir = zuvo::testing::TempFolder;
using zuvo::testing::FakePi;
using zuvo::testing::kExecutable;
using zuvo::testing::kPlain;
using zuvo::testing::run_on_runtime;
using zuvo::testing::ScopedEnv;

}  // namespace zuvo::pi_adapter::testing
