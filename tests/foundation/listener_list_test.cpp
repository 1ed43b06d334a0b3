// The listener list: a handle removes only its own listener, whichever of the list and the
// handle goes first; listeners added or removed during a call.
#include "listener_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(ListenerList, EachHandleRemovesOnlyItsOwnListener) {
    std::string calls;
    TListenerList list;
    auto a = list.Add([&] { calls += 'a'; });
    std::optional<TListenerList::THandle> b = list.Add([&] { calls += 'b'; });
    auto c = list.Add([&] { calls += 'c'; });
    list();
    EXPECT_EQ(calls, "abc");
    b.reset();
    list();
    EXPECT_EQ(calls, "abcac");
    // A moved handle keeps the listener; the emptied one removes nothing.
    TListenerList::THandle moved = std::move(a);
    a.Reset();
    list();
    EXPECT_EQ(calls, "abcacac");
    EXPECT_TRUE(moved.Active());
    EXPECT_EQ(list.Count(), 2u);
}

TEST(ListenerList, HandlesOutliveTheListAndListenersChangeTheListWhileCalled) {
    std::string calls;
    TListenerList::THandle outlives;
    {
        TListenerList list;
        outlives = list.Add([&] { calls += 'x'; });
    }
    EXPECT_FALSE(outlives.Active());
    outlives.Reset(); // the list is gone: nothing to remove, nothing breaks

    TListenerList list;
    TListenerList::THandle second, added;
    // The first listener removes the second and adds a third: the second is not called, the
    // third only from the next call on.
    auto first = list.Add([&] {
        calls += '1';
        second.Reset();
        if (!added.Active()) added = list.Add([&] { calls += '3'; });
    });
    second = list.Add([&] { calls += '2'; });
    list();
    EXPECT_EQ(calls, "1");
    list();
    EXPECT_EQ(calls, "113");
    // A listener that removes itself while it runs finishes its call.
    TListenerList::THandle self;
    self = list.Add([&] {
        self.Reset();
        calls += 's';
    });
    list();
    EXPECT_EQ(calls, "11313s");
    list();
    EXPECT_EQ(calls, "11313s13");
}
