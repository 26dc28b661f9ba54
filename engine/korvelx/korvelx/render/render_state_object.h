#pragma once
// RenderStateObject: the part of an object whose state the render thread
// reads from a copy. A change schedules the object with the render-state
// freezer with flag bits (1 lists and geometry data, 2 transforms and
// visibility, 4 light, camera and instance values); at the frame's
// synchronisation point the freezer calls freeze with the bits gathered.
// Without the threaded renderer objects read their live state and
// scheduling does nothing.
#include <cstdint>

namespace kvl {

class RenderStateFreezer;

class RenderStateObject {
public:
    RenderStateObject() = default;
    // A copy is a new object: it has no queue entry of its own yet.
    RenderStateObject(const RenderStateObject&) {}
    RenderStateObject& operator=(const RenderStateObject&) { return *this; }
    // Withdraws the object from the freezer's queues unless it is immediate.
    virtual ~RenderStateObject();

    // Copies the state named by the flags into the render copy.
    virtual void freeze(uint32_t flags) = 0;

    // Schedules the object with the freezer, when there is one.
    void schedule_render_state(uint32_t flags);

    // An immediate object is frozen at once whenever it is scheduled.
    void set_immediate(bool on);
    bool immediate() const { return _immediate; }
    bool in_static_queue() const { return _in_static_queue; }
    int32_t queue_index() const { return _queue_index; }

    // Whether render copies are used: the freezer's active flag, read by
    // objects at construction to choose what their render side reads.
    static bool threaded_rendering();

private:
    friend class RenderStateFreezer;

    // Within one word after the table pointer: a record that opens with the
    // object keeps the rest of its first line for its own fields.
    bool _immediate = false;
    bool _in_static_queue = false;
    uint8_t _queue_kind = 0;
    // The entry's position in the queue _queue_kind names; -1 without one.
    int32_t _queue_index = -1;
};

} // namespace kvl
