#pragma once
// Where the build put the fake programs, as absolute paths. They are defined in one source that
// the build generates (fake_programs.cpp in the build folder), not as compiler definitions: so
// only that source differs between two checkouts, and a compiler cache reuses every test object
// that names a fake.

namespace fake {

extern const char* const pi_program;
extern const char* const git_program;

}  // namespace fake

#define ZUVO_FAKE_PI (::fake::pi_program)
#define ZUVO_FAKE_GIT (::fake::git_program)
