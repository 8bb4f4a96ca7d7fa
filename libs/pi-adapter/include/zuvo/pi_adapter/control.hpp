#pragma once
// The control queue's message, from the adapter and its clients to the supervisor.

#include <string>
#include <variant>

#include "zuvo/runtime/bounded_queue.hpp"
#include "zuvo/runtime/one_shot.hpp"

namespace zuvo::pi_adapter {

// What a shutdown request is answered with: nothing but the fact. (Not empty: g++ 12 takes an
// empty one inside an optional result for an uninitialised read.)
struct ShutdownDone {
  bool done = true;
};

struct Control {
  // A command line for Pi's standard input.
  struct Command {
    std::string id;    // the request id
    std::string line;  // compact JSON text ending in "\n"
  };
  // Asks the supervisor to stop Pi; answered after the waiting requests were failed.
  struct Shutdown {
    runtime::OneShot<ShutdownDone>::Sender reply;
  };

  std::variant<Command, Shutdown> value;
};

using ControlQueue = runtime::BoundedQueue<Control>;

}  // namespace zuvo::pi_adapter
