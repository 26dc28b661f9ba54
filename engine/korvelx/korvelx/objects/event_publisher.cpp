#include "korvelx/objects/event_publisher.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl {

void EventPublisher::add_subscriber(EventSubscriber* subscriber) {
    if (std::find(_subscribers.begin(), _subscribers.end(), subscriber) != _subscribers.end())
        throw_check_failure("engine/korvelx/korvelx/renderableobject", 71,
                            "std::find(_subscribers.begin(), _subscribers.end(), subscriber) == _subscribers.end()",
                            "Subscriber already in list!");
    _subscribers.push_back(subscriber);
}

void EventPublisher::remove_subscriber(EventSubscriber* subscriber) {
    const auto found = std::find(_subscribers.begin(), _subscribers.end(), subscriber);
    if (found != _subscribers.end())
        _subscribers.erase(found);
}

void EventPublisher::replace_subscriber(EventSubscriber* new_subscriber, EventSubscriber* old_subscriber) {
    if (new_subscriber == old_subscriber)
        return;
    const auto found = std::find(_subscribers.begin(), _subscribers.end(), old_subscriber);
    if (found != _subscribers.end())
        *found = new_subscriber;
    else
        _subscribers.push_back(new_subscriber);
}

void EventPublisher::publish(uint32_t code) {
    if (_subscribers.empty())
        return;
    if (RenderStateObject::threaded_rendering()) {
        if (_pending.empty())
            _wrapper.schedule_render_state(0);
        _pending.push_back(code);
        return;
    }
    deliver(code);
}

void EventPublisher::deliver_pending() {
    // Taken out first: a subscriber that publishes during the delivery starts
    // a new list (and a new scheduling) instead of growing the one being read.
    std::vector<uint32_t> codes;
    codes.swap(_pending);
    for (const uint32_t code : codes)
        deliver(code);
}

void EventPublisher::deliver(uint32_t code) {
    // By index: a subscriber may add or remove subscribers while it is told.
    for (size_t i = 0; i < _subscribers.size(); ++i)
        _subscribers[i]->on_event(this, code);
}

} // namespace kvl
