#pragma once

#include <set>

namespace Corvane {

// Listener of one event type. Called synchronously on the thread that raises the event.
template <typename Event>
class IEventListener
{
public:
    virtual ~IEventListener() {}
    virtual void notify(Event const& event) = 0;
};

// Source of one event type. The listener set holds non-owning pointers, ordered by
// pointer value; listeners are notified in that order. Used by one thread only, and a
// listener must not add or remove listeners of the same source from inside notify.
template <typename Event>
class EventSource
{
public:
    virtual ~EventSource() {}

    void AddListener(IEventListener<Event>* listener) { mListeners.insert(listener); }
    void RemoveListener(IEventListener<Event>* listener) { mListeners.erase(listener); }

    void NotifyListeners(Event const& event)
    {
        for (IEventListener<Event>* listener : mListeners) {
            if (listener != nullptr) {
                listener->notify(event);
            }
        }
    }

protected:
    std::set<IEventListener<Event>*> mListeners;
};

} // namespace Corvane
