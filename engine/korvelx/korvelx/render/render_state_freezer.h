#pragma once
// RenderStateFreezer: collects the objects whose render state changed and,
// at the frame's synchronisation point, has each copy its live state into
// its render copy. The main thread owns the dynamic and the static queue,
// the loading thread its own dynamic queue; none takes a lock. An inactive
// freezer (no threaded renderer) does nothing.
#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <vector>

namespace kvl {

class DebugOutputs;

class RenderStateFreezer : public Singleton<RenderStateFreezer, EmptySingeltonTagStruct> {
public:
    struct Entry {
        RenderStateObject* rso = nullptr;
        uint32_t flags = 0;
        // False once the object was withdrawn; the entry stays until its
        // queue is emptied.
        bool valid = true;
    };

    explicit RenderStateFreezer(bool active);
    RenderStateFreezer(const RenderStateFreezer&) = delete;
    RenderStateFreezer& operator=(const RenderStateFreezer&) = delete;
    virtual ~RenderStateFreezer();

    // Queues a change; one entry per object, whose flags are ORed. From the
    // loading thread into its own queue; elsewhere an immediate object, or
    // any object while the freezer is immediate, is frozen at once.
    void schedule(RenderStateObject* rso, uint32_t flags);
    // Registers the object to be frozen at every freeze with static objects.
    void add_to_static_queue(RenderStateObject* rso, uint32_t flags);
    // Withdraws the object from its queues.
    void remove(RenderStateObject* rso);
    // The main thread's synchronisation point: the static queue first when
    // asked, then the dynamic queue, which is emptied.
    void freeze(bool with_static);
    // The loading thread's synchronisation point.
    void freeze_loading_thread();

    // Immediate scopes: save the flag, set it, work, restore the saved value.
    bool immediate() const { return _immediate; }
    void set_immediate(bool on) { _immediate = on; }
    void restore_freeze_flag(bool saved) { _immediate = saved; }

    bool active() const { return _active; }
    // Where the "render_state_freezer" output is written; null for none.
    void set_debug_outputs(DebugOutputs* outputs) { _debug_outputs = outputs; }

    const std::vector<Entry>& dynamic_queue() const { return _dynamic_queue; }
    const std::vector<Entry>& static_queue() const { return _static_queue; }
    const std::vector<Entry>& loading_thread_dynamic_queue() const { return _loading_thread_dynamic_queue; }

private:
    // The dynamic queues, each with the queue for the pass after the
    // running one: an object that schedules itself while it is frozen
    // waits there, so that it cannot be frozen again and again in one pass.
    enum QueueKind : uint8_t { MAIN_QUEUE, LOADING_QUEUE, MAIN_NEXT_QUEUE, LOADING_NEXT_QUEUE, QUEUE_KINDS };
    struct Pass {
        RenderStateObject* being_frozen = nullptr;
        bool being_frozen_alive = false;
    };

    std::vector<Entry>& queue_of(uint8_t kind);
    void queue_change(bool loading, RenderStateObject* rso, uint32_t flags);
    // The object's entry in the queue its kind names, after the checks that
    // the calling thread owns that queue and that the entry is the object's.
    Entry& checked_entry(bool loading, RenderStateObject* rso);
    void withdraw_dynamic(bool loading, RenderStateObject* rso);
    void freeze_dynamic(bool loading);
    Entry* find_static(RenderStateObject* rso);

    bool _immediate = false;
    std::vector<Entry> _dynamic_queue;
    std::vector<Entry> _static_queue;
    bool _active;
    std::vector<Entry> _loading_thread_dynamic_queue;
    std::vector<Entry> _dynamic_next_queue;
    std::vector<Entry> _loading_thread_next_queue;
    // Per thread (main, loading): the object whose freeze runs.
    Pass _pass[2];
    DebugOutputs* _debug_outputs = nullptr;
};

// Sets the freezer's immediate flag for the scope and restores the saved one.
class ImmediateFreezeScope {
public:
    ImmediateFreezeScope();
    ~ImmediateFreezeScope();
    ImmediateFreezeScope(const ImmediateFreezeScope&) = delete;
    ImmediateFreezeScope& operator=(const ImmediateFreezeScope&) = delete;

private:
    bool _saved = false;
};

} // namespace kvl
