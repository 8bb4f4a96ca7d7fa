#include "zuvo/runtime/unique_fd.hpp"

#include <unistd.h>

namespace zuvo::runtime {

void UniqueFd::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace zuvo::runtime
