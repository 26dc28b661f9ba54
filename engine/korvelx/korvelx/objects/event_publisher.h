#pragma once
// EventPublisher: whatever can be drawn tells its subscribers (the culling
// objects) that it changed visibility (0), moved (1) or changed its bounds
// (2). Without threaded rendering a code reaches every subscriber at once;
// with it the codes wait in publication order until the frame's
// synchronisation point freezes the publisher's wrapper. Subscribers are not
// owned and must remove themselves before they die.
#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <vector>

namespace kvl {

class EventPublisher;

class EventSubscriber {
public:
    virtual ~EventSubscriber() = default;
    virtual void on_event(EventPublisher* publisher, uint32_t code) = 0;
};

class EventPublisher : public RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x01392443;

    static constexpr uint32_t EVENT_VISIBILITY = 0;
    static constexpr uint32_t EVENT_TRANSFORM = 1;
    static constexpr uint32_t EVENT_BOUNDS = 2;

    // The publisher's render-state part: freezing it (whatever the flags)
    // delivers the pending codes.
    class RenderStateObjectWrapper : public RenderStateObject {
    public:
        explicit RenderStateObjectWrapper(EventPublisher* publisher) : _publisher(publisher) {}
        void freeze(uint32_t) override { _publisher->deliver_pending(); }
        EventPublisher* publisher() const { return _publisher; }

    private:
        EventPublisher* _publisher;
    };

    EventPublisher() : _wrapper(this) {}
    // A copy is a new publisher: no subscribers, nothing pending.
    EventPublisher(const EventPublisher& other) : RTTI(other), _wrapper(this) {}
    EventPublisher& operator=(const EventPublisher&) { return *this; }
    ~EventPublisher() override = default;

    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    // A subscriber already in the list fails a check and changes nothing.
    void add_subscriber(EventSubscriber* subscriber);
    // The first occurrence; nothing for an absent subscriber.
    void remove_subscriber(EventSubscriber* subscriber);
    // A subscriber copied to a new place: the first entry of the old one
    // becomes the new one; without such an entry the new one is appended.
    void replace_subscriber(EventSubscriber* new_subscriber, EventSubscriber* old_subscriber);
    void publish(uint32_t code);
    // Hands every pending code to every subscriber, codes in publication
    // order, subscribers in list order. A code published meanwhile waits for
    // the next delivery.
    void deliver_pending();

    const std::vector<EventSubscriber*>& subscribers() const { return _subscribers; }
    const std::vector<uint32_t>& pending_events() const { return _pending; }
    RenderStateObjectWrapper& render_state() { return _wrapper; }

private:
    void deliver(uint32_t code);

    RenderStateObjectWrapper _wrapper;
    std::vector<EventSubscriber*> _subscribers;
    std::vector<uint32_t> _pending;
};

} // namespace kvl
