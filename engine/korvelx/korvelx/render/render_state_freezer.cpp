#include "korvelx/render/render_state_freezer.h"

#include "korvelx/utility/console/debug_outputs.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <ostream>

namespace kvl {

namespace {

// The source name that the queues' consistency checks report.
constexpr const char* freezer_check_source = "threaded_renderer";
constexpr const char* freezer_consistency_error = "Internal consistency error";

[[noreturn]] void fail_freezer_check(int line, const char* expression, const char* message = freezer_consistency_error) {
    throw_check_failure(freezer_check_source, line, expression, message);
}

bool on_loading_thread() { return ThreadRegistry::in_thread(LOADING_THREAD); }

} // namespace

RenderStateObject::~RenderStateObject() {
    if (_immediate)
        return;
    RenderStateFreezer* freezer = RenderStateFreezer::instance();
    if (!freezer)
        return;
    try {
        freezer->remove(this);
    } catch (const std::exception& error) {
        // A broken queue cannot be repaired from a destructor; it is reported.
        log_err << error.what() << std::endl;
    }
}

void RenderStateObject::schedule_render_state(uint32_t flags) {
    if (RenderStateFreezer* freezer = RenderStateFreezer::instance())
        freezer->schedule(this, flags);
}

void RenderStateObject::set_immediate(bool on) {
    if (on == _immediate)
        return;
    if (on) {
        if (RenderStateFreezer* freezer = RenderStateFreezer::instance())
            freezer->remove(this);
    }
    _immediate = on;
}

bool RenderStateObject::threaded_rendering() {
    const RenderStateFreezer* freezer = RenderStateFreezer::instance();
    return freezer && freezer->active();
}

RenderStateFreezer::RenderStateFreezer(bool active) : _active(active) { register_instance(this); }

RenderStateFreezer::~RenderStateFreezer() = default;

std::vector<RenderStateFreezer::Entry>& RenderStateFreezer::queue_of(uint8_t kind) {
    switch (kind) {
    case MAIN_QUEUE:
        return _dynamic_queue;
    case LOADING_QUEUE:
        return _loading_thread_dynamic_queue;
    case MAIN_NEXT_QUEUE:
        return _dynamic_next_queue;
    default:
        return _loading_thread_next_queue;
    }
}

RenderStateFreezer::Entry& RenderStateFreezer::checked_entry(bool loading, RenderStateObject* rso) {
    // The index is only meaningful in the queue it was given for; an entry of
    // the other thread's queue, or one past the end, is a broken index.
    const uint8_t kind = rso->_queue_kind;
    const bool loading_kind = kind == LOADING_QUEUE || kind == LOADING_NEXT_QUEUE;
    std::vector<Entry>* queue = kind < QUEUE_KINDS && loading_kind == loading ? &queue_of(kind) : nullptr;
    const int32_t index = rso->_queue_index;
    if (!queue || index < 0 || static_cast<size_t>(index) >= queue->size() ||
        (*queue)[static_cast<size_t>(index)].rso != rso) {
        if (loading)
            fail_freezer_check(__LINE__, "rso == _loading_thread_dynamic_queue[index].rso");
        fail_freezer_check(__LINE__, "rso == _dynamic_queue[index].rso");
    }
    return (*queue)[static_cast<size_t>(index)];
}

void RenderStateFreezer::queue_change(bool loading, RenderStateObject* rso, uint32_t flags) {
    const uint8_t kind = loading ? LOADING_QUEUE : MAIN_QUEUE;
    if (rso->_queue_index == -1) {
        std::vector<Entry>& queue = queue_of(kind);
        rso->_queue_index = static_cast<int32_t>(queue.size());
        rso->_queue_kind = kind;
        queue.push_back({rso, flags, true});
        return;
    }
    Entry& entry = checked_entry(loading, rso);
    if (rso == _pass[loading].being_frozen && rso->_queue_kind == kind) {
        // Its entry is spent: the change waits for the next pass.
        const uint8_t next_kind = loading ? LOADING_NEXT_QUEUE : MAIN_NEXT_QUEUE;
        std::vector<Entry>& next = queue_of(next_kind);
        rso->_queue_index = static_cast<int32_t>(next.size());
        rso->_queue_kind = next_kind;
        next.push_back({rso, flags, true});
        return;
    }
    entry.flags |= flags;
}

void RenderStateFreezer::schedule(RenderStateObject* rso, uint32_t flags) {
    if (!_active)
        return;
    if (on_loading_thread()) {
        queue_change(true, rso, flags);
        return;
    }
    if (_immediate || rso->_immediate) {
        rso->freeze(flags);
        return;
    }
    queue_change(false, rso, flags);
}

RenderStateFreezer::Entry* RenderStateFreezer::find_static(RenderStateObject* rso) {
    // Only valid entries: a withdrawn object's address may belong to a new one.
    for (Entry& entry : _static_queue)
        if (entry.valid && entry.rso == rso)
            return &entry;
    return nullptr;
}

void RenderStateFreezer::add_to_static_queue(RenderStateObject* rso, uint32_t flags) {
    if (!_active || rso->_immediate)
        return;
    if (!rso->_in_static_queue) {
        rso->_in_static_queue = true;
        _static_queue.push_back({rso, flags, true});
        return;
    }
    Entry* entry = find_static(rso);
    if (!entry)
        fail_freezer_check(__LINE__, "it != _static_queue.end()");
    entry->flags |= flags;
}

void RenderStateFreezer::withdraw_dynamic(bool loading, RenderStateObject* rso) {
    if (rso->_queue_index != -1)
        checked_entry(loading, rso).valid = false;
    rso->_queue_index = -1;
    // An object withdrawn by its own freeze (destroyed, made immediate) is
    // not touched again after the call.
    if (rso == _pass[loading].being_frozen)
        _pass[loading].being_frozen_alive = false;
}

void RenderStateFreezer::remove(RenderStateObject* rso) {
    if (!_active)
        return;
    if (on_loading_thread()) {
        withdraw_dynamic(true, rso);
        return;
    }
    withdraw_dynamic(false, rso);
    if (rso->_in_static_queue) {
        Entry* entry = find_static(rso);
        if (!entry)
            fail_freezer_check(__LINE__, "it != _static_queue.end()", "Internal consistency error.");
        entry->valid = false;
        rso->_in_static_queue = false;
    }
}

void RenderStateFreezer::freeze_dynamic(bool loading) {
    const uint8_t kind = loading ? LOADING_QUEUE : MAIN_QUEUE;
    std::vector<Entry>& queue = queue_of(kind);
    Pass& pass = _pass[loading];
    // The length is read again after every entry: a freeze may schedule
    // further objects, which are frozen in the same pass. Entries are read by
    // position, since appending may move the storage.
    for (size_t i = 0; i < queue.size(); ++i) {
        if (!queue[i].valid)
            continue;
        RenderStateObject* rso = queue[i].rso;
        if (rso->_queue_index != static_cast<int32_t>(i) || rso->_queue_kind != kind)
            fail_freezer_check(__LINE__, "i == e.rso->_queue_index");
        pass.being_frozen = rso;
        pass.being_frozen_alive = true;
        try {
            rso->freeze(queue[i].flags);
        } catch (...) {
            pass.being_frozen = nullptr;
            throw;
        }
        pass.being_frozen = nullptr;
        // The object may have been destroyed by its freeze, or have scheduled
        // itself for the next pass.
        if (pass.being_frozen_alive && rso->_queue_kind == kind)
            rso->_queue_index = -1;
    }
    queue.clear();
    // What objects scheduled during their own freeze starts the next pass's
    // queue, at the same positions.
    std::vector<Entry>& next = queue_of(loading ? LOADING_NEXT_QUEUE : MAIN_NEXT_QUEUE);
    if (next.empty())
        return;
    queue.insert(queue.end(), next.begin(), next.end());
    next.clear();
    for (Entry& entry : queue)
        if (entry.valid)
            entry.rso->_queue_kind = kind;
}

void RenderStateFreezer::freeze(bool with_static) {
    if (!_active)
        return;
    std::ostream* output = nullptr;
    if (_debug_outputs) {
        std::ostream& stream = _debug_outputs->get_stream("render_state_freezer", 0.04f, -0.9f, -0.9f);
        if (_debug_outputs->has_stream("render_state_freezer"))
            output = &stream;
    }
    if (with_static) {
        if (output)
            *output << "static: " << _static_queue.size() << '\n';
        const size_t count = _static_queue.size();
        for (size_t i = 0; i < count; ++i)
            if (_static_queue[i].valid)
                _static_queue[i].rso->freeze(_static_queue[i].flags);
    }
    if (output)
        *output << "dynamic total: " << _dynamic_queue.size() << '\n';
    freeze_dynamic(false);
}

void RenderStateFreezer::freeze_loading_thread() {
    if (!_active)
        return;
    freeze_dynamic(true);
}

ImmediateFreezeScope::ImmediateFreezeScope() {
    if (RenderStateFreezer* freezer = RenderStateFreezer::instance()) {
        _saved = freezer->immediate();
        freezer->set_immediate(true);
    }
}

ImmediateFreezeScope::~ImmediateFreezeScope() {
    if (RenderStateFreezer* freezer = RenderStateFreezer::instance())
        freezer->restore_freeze_flag(_saved);
}

} // namespace kvl
