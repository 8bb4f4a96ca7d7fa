#include "zuvo/runtime/runtime.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zuvo::runtime {
namespace {

unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

class Runtime {
 public:
  Runtime()
      // The io_context and the pool are never freed: tasks still suspended when the process ends
      // own child processes and pipes whose destructors would otherwise run against a
      // half-destroyed runtime.
      : io_(new boost::asio::io_context(static_cast<int>(worker_count()))),
        blocking_(new boost::asio::thread_pool(worker_count())),
        work_(io_->get_executor()) {
    for (unsigned i = 0; i < worker_count(); ++i) {
      threads_.emplace_back([io = io_] { io->run(); });
    }
  }

  ~Runtime() {
    work_.reset();
    io_->stop();
    for (auto& t : threads_) t.join();
    blocking_->stop();
    blocking_->join();
  }

  boost::asio::io_context& io() { return *io_; }
  boost::asio::thread_pool& blocking() { return *blocking_; }

 private:
  boost::asio::io_context* io_;
  boost::asio::thread_pool* blocking_;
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
}

}  // namespace

Executor executor() { return instance().io().get_executor(); }

Executor make_task_executor() { return boost::asio::make_strand(instance().io().get_executor()); }

Executor blocking_executor() { return instance().blocking().get_executor(); }

void spawn_detached(boost::asio::awaitable<void> work) {
  boost::asio::co_spawn(make_task_executor(), run_detached(std::move(work)),
                        [](std::exception_ptr) {});
}

}  // namespace zuvo::runtime
