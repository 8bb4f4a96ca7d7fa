#pragma once
// The task that reads a Pi process's standard output: it cuts the bytes into lines, answers the
// request a response belongs to, books interface requests, and hands every line (or its decode
// failure) to the supervisor as a ReaderItem. It sends exactly one closing item (Eof or Failed)
// unless the supervisor is gone first.

#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "zuvo/pi_adapter/interaction_registry.hpp"
#include "zuvo/pi_adapter/pending_requests.hpp"
#include "zuvo/pi_adapter/reader_item.hpp"
#include "zuvo/pi_protocol/jsonl_decoder.hpp"
#include "zuvo/runtime/async_mutex.hpp"
#include "zuvo/runtime/pipe.hpp"

namespace zuvo::pi_adapter {

// One read of Pi's standard output.
inline constexpr std::size_t kStdoutReadSize = 8192;

// Shared by a process's reader and its adapter; copies are handles.
using SharedInteractionRegistry = runtime::AsyncMutex<InteractionRegistry>;

// Runs until the end of the stream, a read error or a closed reader queue. An undecodable line is
// terminal when it is not valid UTF-8, or when it is the `malformed_frame_limit`-th in a row; a
// decoded line resets the count. After a terminal line or a framing error (and its Failed item)
// it reads on to the end of the stream and drops what it reads: Pi's output stays open until Pi
// has ended, and nothing it wrote after that line reaches the queue.
boost::asio::awaitable<void> read_stdout(runtime::PipeReader stdout_pipe,
                                         pi_protocol::JsonlDecoder decoder,
                                         std::size_t malformed_frame_limit,
                                         std::shared_ptr<PendingRequests> pending,
                                         SharedInteractionRegistry interactions,
                                         ReaderQueue::Sender items);

}  // namespace zuvo::pi_adapter
