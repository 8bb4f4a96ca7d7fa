/*
 * StateRegistry keeps one shared pointer per type. manage stores a value only when none of that
 * type is held and reports whether it did. A null pointer is refused, so try_get returning null
 * always means nothing was stored.
 */
#include "zuvo/desktop_host/state_registry.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace zuvo::desktop_host {
namespace {

struct First {
  int value = 0;
};
struct Second {};

TEST(StateRegistryTest, KeepsTheFirstValueOfEachType) {
  StateRegistry states;
  auto first = std::make_shared<First>(First{1});
  EXPECT_TRUE(states.manage(first));
  EXPECT_FALSE(states.manage(std::make_shared<First>(First{2})));
  EXPECT_EQ(states.try_get<First>(), first);
  EXPECT_EQ(states.try_get<Second>(), nullptr);
}

TEST(StateRegistryTest, RefusesNullSoThatAbsentStaysAbsent) {
  StateRegistry states;
  EXPECT_FALSE(states.manage(std::shared_ptr<Second>()));
  EXPECT_TRUE(states.manage(std::make_shared<Second>()));
  EXPECT_NE(states.try_get<Second>(), nullptr);
}

}  // namespace
}  // namespace zuvo::desktop_host
