// One event, any number of observers: each called in the order it connected, for as long as its
// connection lasts.
#include "core/util/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace runner {
namespace {

TEST(SignalTest, CallsEachObserverWhileItsConnectionLasts) {
  Signal<int> changed;
  std::string calls;
  auto first = changed.Connect([&](int n) { calls += "a" + std::to_string(n); });
  {
    const auto second = changed.Connect([&](int n) { calls += "b" + std::to_string(n); });
    changed(1);
  }
  changed(2);  // the second's connection has ended
  Signal<int>::Connection moved = std::move(first);
  changed(3);  // a moved connection still holds
  moved.Disconnect();
  changed(4);
  EXPECT_EQ(calls, "a1b1a2a3");
}

// An observer that connects another while the event runs: the new one hears the next event only.
TEST(SignalTest, AnObserverAddedDuringAnEventHearsTheNextOne) {
  Signal<> changed;
  int late = 0;
  Signal<>::Connection lateWatch;
  const auto watch = changed.Connect([&] {
    if (!lateWatch.Connected()) lateWatch = changed.Connect([&] { ++late; });
  });
  changed();
  EXPECT_EQ(late, 0);
  changed();
  EXPECT_EQ(late, 1);
}

// An observer that ends other connections while the event runs (a view closing another): the ended
// ones are not called, not even later in the same event, and one that ends its own finishes safely.
TEST(SignalTest, AnObserverDisconnectedDuringAnEventIsNotCalled) {
  Signal<> changed;
  std::string calls;
  Signal<>::Connection second;
  Signal<>::Connection third;
  const auto first = changed.Connect([&] {
    calls += "a";
    second.Disconnect();
  });
  second = changed.Connect([&] { calls += "b"; });
  third = changed.Connect([&, text = std::string("c")] {
    third.Disconnect();  // its own closure must live until it returns
    calls += text;
  });
  changed();
  changed();
  EXPECT_EQ(calls, "aca");
}

}  // namespace
}  // namespace runner
