/*
 * Tests EventSource notification. Listeners are held in a set, so duplicates collapse,
 * notification follows pointer order, and a null entry is passed over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "eventsystem.h"

namespace {

struct Ping
{
    int value = 0;
};

struct Recorder : Corvane::IEventListener<Ping>
{
    explicit Recorder(std::vector<Recorder const*>& order) : mOrder(order) {}
    void notify(Ping const& event) override
    {
        mOrder.push_back(this);
        mValues.push_back(event.value);
    }
    std::vector<Recorder const*>& mOrder;
    std::vector<int> mValues;
};

struct Source : Corvane::EventSource<Ping>
{
    // Inserts a null pointer straight into the protected set, so notification can be checked to
    // pass over it.
    void AddNull() { mListeners.insert(nullptr); }
};

} // namespace

TEST(EventSource, NotifiesEachListenerOnceInPointerOrder)
{
    std::vector<Recorder const*> order;
    // Array elements sit at ascending addresses, so pointer order matches index order here.
    Recorder listeners[3] = {Recorder(order), Recorder(order), Recorder(order)};
    Source source;
    source.AddListener(&listeners[2]);
    source.AddListener(&listeners[0]);
    source.AddListener(&listeners[1]);
    // Adding the same listener again changes nothing, so listeners[0] is notified once.
    source.AddListener(&listeners[0]);
    source.AddNull();

    source.NotifyListeners(Ping{7});

    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], &listeners[0]);
    EXPECT_EQ(order[1], &listeners[1]);
    EXPECT_EQ(order[2], &listeners[2]);
    EXPECT_EQ(listeners[0].mValues, std::vector<int>{7});
}

TEST(EventSource, RemovedListenerIsNotCalledAndEmptySourceDoesNothing)
{
    std::vector<Recorder const*> order;
    Recorder a(order), b(order);
    Source source;
    // Notifying with no listeners must do nothing.
    source.NotifyListeners(Ping{1});
    source.AddListener(&a);
    source.AddListener(&b);
    source.RemoveListener(&a);
    // Removing a listener that is no longer present is harmless.
    source.RemoveListener(&a);
    source.NotifyListeners(Ping{2});
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], &b);
}
