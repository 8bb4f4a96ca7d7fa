#pragma once
// Where the build put bounded-run. Defined in a source the build generates, so the test's own
// object is the same in every checkout.

namespace zuvo::tools {

extern const char* const bounded_run_program;

}  // namespace zuvo::tools
