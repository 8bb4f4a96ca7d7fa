/*
 * Checks the store lock. A guard released normally lets the lock be taken again. A guard still
 * held when an exception unwinds leaves every later lock() failing with a retryable InternalError.
 */
#include "zuvo/desktop_host/store/desktop_store.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/host_states.hpp"

namespace zuvo::desktop_host::store {
namespace {

using testing::TempFolder;

TEST(DesktopStoreTest, LockCanBeTakenAgainAfterANormalRelease) {
  TempFolder folder;
  auto store = testing::open_test_store(folder);
  ASSERT_NE(store, nullptr);
  { ASSERT_TRUE(store->lock().ok()); }
  EXPECT_TRUE(store->lock().ok());
}

TEST(DesktopStoreTest, HolderThatFailsWhileHoldingTheLockPoisonsItForGood) {
  TempFolder folder;
  auto store = testing::open_test_store(folder);
  ASSERT_NE(store, nullptr);
  try {
    auto guard = store->lock();
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("work failed half-way");
  } catch (const std::runtime_error&) {
  }
  // Two attempts show the refusal persists and is not cleared by the first failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = store->lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), HostError::make(HostErrorCode::InternalError,
                                             "本地数据服务暂时不可用，请重新启动青禾。", true));
  }
}

}  // namespace
}  // namespace zuvo::desktop_host::store
