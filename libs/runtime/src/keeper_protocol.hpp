#pragma once
// What a host and its child keeper (keeper/child_keeper.cpp) say to each other over the socket
// between them. Both ends are built from this tree, so records are plain structs in the machine's
// own byte order.
//
// Host to keeper: a RequestHeader, then `length` bytes of payload.
// - kStart: a StartHead, then NUL-terminated texts: the program, `argc` arguments (argv[0]
//   first), `envc` environment entries and, when `has_directory`, the working directory. The
//   descriptors of the standard streams whose bits are set in `streams` (1: stdin, 2: stdout,
//   4: stderr) travel with the header, in that order; a stream without its bit is closed in the
//   child.
// - kSignal: a std::int32_t signal number for child `id`: its process group and the child itself
//   get it while it has not been reaped; after its end, its process group gets it while the
//   group still holds a process that has come back to the keeper and was not reaped either. So
//   the number can never reach another process.
// - kForget: no payload; child `id` has ended and the host no longer asks anything of it.
// Keeper to host: Reports.
// - kStarted: child `id` runs the program (the exec succeeded); `value` is its pid.
// - kFailed: child `id` was not started; `value` is the errno of the first failing step.
// - kExited: child `id` has ended and was reaped; `value` is its wait status (as waitpid gives it).
// The host's end closing (the host ended, however) tells the keeper to end every process left.

#include <cstdint>

namespace zuvo::runtime::keeper {

// Where the keeper finds its end of the socket.
constexpr int kSocketFd = 3;

enum RequestKind : std::uint32_t { kStart = 1, kSignal = 2, kForget = 3 };
enum ReportKind : std::uint32_t { kStarted = 1, kFailed = 2, kExited = 3 };

struct RequestHeader {
  std::uint64_t id;
  std::uint32_t kind;
  std::uint32_t length;
};

struct StartHead {
  std::uint32_t argc;
  std::uint32_t envc;
  std::uint32_t has_directory;
  std::uint32_t streams;
};

struct Report {
  std::uint64_t id;
  std::uint32_t kind;
  std::int32_t value;
};

// Far above what execve takes (arguments and environment together), so a request the keeper
// refuses could not have been started anyway.
constexpr std::uint32_t kMaxPayload = 64u << 20;

}  // namespace zuvo::runtime::keeper
