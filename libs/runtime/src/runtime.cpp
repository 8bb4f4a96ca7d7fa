#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task_counts.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace zuvo::runtime {
namespace {

// The runtime's own work is waiting on pipes, children and timers and reading what children
// write: two threads keep up with it on any machine. Each further one is woken whenever more
// than one handler is queued, which for a stream of Pi's lines costs more in wake-ups and in
// memory moved between processors than the parallelism gains (the adapter's stream ran at 0.44
// of the bare decoder's rate with four workers, 0.6 with two, on eight cores).
constexpr unsigned kMaxIoWorkers = 2;
// Blocking calls are short file-system checks; more of them at once only queue in the kernel.
constexpr unsigned kMaxBlockingThreads = 4;

unsigned io_worker_count() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxIoWorkers);
}

// Threads for calls that block, started only when a call finds every thread busy, up to
// kMaxBlockingThreads; further calls queue. A started thread stays until the process ends.
// Thread-safe: work may be handed over from any thread.
class BlockingPool {
 public:
  class Executor;

  BlockingPool() : work_(io_.get_executor()) {}

  // Drops the calls not yet started and waits for the running ones.
  void stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      threads.swap(threads_);
    }
    work_.reset();
    io_.stop();
    for (auto& t : threads) t.join();
  }

  template <class F>
  void submit(F f) {
    claim_thread();
    boost::asio::post(io_, [this, f = std::move(f)]() mutable {
      struct Release {
        BlockingPool* pool;
        ~Release() { pool->release_thread(); }
      } release{this};
      f();
    });
  }

  boost::asio::io_context& context() { return io_; }

 private:
  // Counts one more call in flight and starts a thread when the running ones are all taken.
  void claim_thread() {
    std::lock_guard lock(mutex_);
    ++in_flight_;
    if (stopped_ || in_flight_ <= threads_.size() || threads_.size() >= kMaxBlockingThreads) {
      return;
    }
    try {
      threads_.emplace_back([this] { io_.run(); });
    } catch (...) {
      // Without any thread the call would wait for ever: let the caller see the failure. With
      // one, the call queues behind the others.
      if (threads_.empty()) {
        --in_flight_;
        throw;
      }
    }
  }

  void release_thread() {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::mutex mutex_;
  std::size_t in_flight_ = 0;         // guarded by mutex_
  bool stopped_ = false;              // guarded by mutex_
  std::vector<std::thread> threads_;  // guarded by mutex_
};

// The executor handed out for the pool: every submission goes through BlockingPool::submit, so
// that a thread is started when one is needed. It never runs work inline.
class BlockingPool::Executor {
 public:
  explicit Executor(BlockingPool* pool) noexcept : pool_(pool) {}

  template <class F>
  void execute(F&& f) const {
    pool_->submit(std::decay_t<F>(std::forward<F>(f)));
  }

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
    return pool_->context();
  }
  static constexpr boost::asio::execution::blocking_t query(
      boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  Executor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  friend bool operator==(const Executor& a, const Executor& b) noexcept {
    return a.pool_ == b.pool_;
  }
  friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

 private:
  BlockingPool* pool_;
};

class Runtime {
 public:
  Runtime()
      // The io_context and the pool are never freed: tasks still suspended when the process ends
      // own child processes and pipes whose destructors would otherwise run against a
      // half-destroyed runtime.
      : io_(new boost::asio::io_context(static_cast<int>(io_worker_count()))),
        blocking_(new BlockingPool()),
        work_(io_->get_executor()) {
    for (unsigned i = 0; i < io_worker_count(); ++i) {
      threads_.emplace_back([io = io_] { io->run(); });
    }
  }

  ~Runtime() {
    work_.reset();
    io_->stop();
    for (auto& t : threads_) t.join();
    blocking_->stop();
  }

  boost::asio::io_context& io() { return *io_; }
  BlockingPool& blocking() { return *blocking_; }

 private:
  boost::asio::io_context* io_;
  BlockingPool* blocking_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

Runtime& instance() {
  static Runtime runtime;
  return runtime;
}

boost::asio::awaitable<void> run_detached(boost::asio::awaitable<void> work) {
  // An exception leaving a co_spawn entry point would be rethrown out of io_context::run.
  try {
    co_await std::move(work);
  } catch (...) {
  }
  detail::count_task_end();
}

}  // namespace

Executor executor() { return instance().io().get_executor(); }

Executor make_task_executor() { return boost::asio::make_strand(instance().io().get_executor()); }

Executor blocking_executor() { return BlockingPool::Executor(&instance().blocking()); }

void spawn_detached(boost::asio::awaitable<void> work) {
  detail::count_task_start();
  boost::asio::co_spawn(make_task_executor(), run_detached(std::move(work)),
                        [](std::exception_ptr) {});
}

}  // namespace zuvo::runtime
