// The pipe between the main thread and the render thread: the ring, posting,
// the render thread's loop and the flush that waits for it.
#include "threaded_render_interface.h"

#include "korvelx/korvel.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <exception>

namespace {

constexpr const char* threaded_pipe_source = "render_interface";

} // namespace

void RenderMessageQueue::push(const RenderMessage& message) {
    if (_count == _slots.size()) grow();
    _slots[(_head + _count) % _slots.size()] = message;
    ++_count;
}

bool RenderMessageQueue::pop(RenderMessage& message) {
    if (_count == 0) return false;
    message = std::move(_slots[_head]);
    _slots[_head] = RenderMessage{};
    _head = (_head + 1) % uint32_t(_slots.size());
    --_count;
    return true;
}

void RenderMessageQueue::grow() {
    const uint32_t old_capacity = capacity();
    const uint32_t new_capacity = old_capacity < 8 ? 16 : old_capacity * 2;
    _slots.resize(new_capacity);
    // The messages that had wrapped to the start of the array move up behind
    // the others, so message i is again at (head + i) mod capacity.
    if (old_capacity == 0) return;
    for (uint32_t i = old_capacity - _head; i < _count; ++i) {
        const uint32_t from = (_head + i) % old_capacity;
        _slots[(_head + i) % new_capacity] = std::move(_slots[from]);
        _slots[from] = RenderMessage{};
    }
}

ThreadedRenderInterface::ThreadedRenderInterface(const RenderInterfaceSetup& setup) : RenderInterface(setup) {
    kvl::ThreadManager* threads = kvl::ThreadManager::instance();
    if (threads)
        _render_thread = threads->create_thread("kvlRenderer", &ThreadedRenderInterface::thread_entry, this,
                                                kvl::THREAD_PRIORITY_NORMAL, 0);
    if (_render_thread == kvl::INVALID_THREAD_ID)
        kvl::throw_check_failure(threaded_pipe_source, __LINE__, "_render_thread != INVALID_THREAD_ID",
                                 "Could not create render thread.");
}

ThreadedRenderInterface::~ThreadedRenderInterface() {
    stop_render_thread();
    // Main-thread resource calls no longer reach a render thread.
    kvl::RenderDeviceResourceInterface::unregister_device(&_resource_io);
}

uint32_t ThreadedRenderInterface::thread_entry(void* self) {
    kvl::log_inf << "[ThreadedRenderInterface] Registering thread" << std::endl;
    kvl::ThreadRegistry::register_thread(kvl::RENDER_THREAD);
    kvl::log_inf << "[ThreadedRenderInterface] Starting callback" << std::endl;
    static_cast<ThreadedRenderInterface*>(self)->thread_loop();
    return 0;
}

void ThreadedRenderInterface::thread_loop() {
    kvl::log_inf << "[ThreadedRenderInterface] Callback entered" << std::endl;
    // The flag is tested only before each wait: a wake after the stop request
    // first drains the whole queue.
    while (!exit_requested()) {
        _wake_event.wait();
        _wake_event.reset();
        while (pop_and_process()) {
        }
    }
    // A stop asked before the thread first waited still runs what was posted
    // before it: the renderer's close among it.
    while (pop_and_process()) {
    }
    _pending.store(0, std::memory_order_release);
    _idle_event.set();
    kvl::log_inf << "[ThreadedRenderInterface] Callback exited" << std::endl;
    _exit_event.set();
}

bool ThreadedRenderInterface::pop_and_process() {
    RenderMessage message;
    {
        platform::ScopedLock hold(_queue_lock);
        if (!_queue.pop(message)) {
            _idle_event.set();
            return false;
        }
    }
    // A failing operation must not end the thread with messages still owed
    // to a waiting main thread: it is logged and the next message runs.
    try {
        process_input(message);
    } catch (const std::exception& error) {
        kvl::log_err << "[ThreadedRenderInterface] " << error.what() << std::endl;
    }
    _pending.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void ThreadedRenderInterface::post(const RenderMessage& message) {
    platform::ScopedLock hold(_queue_lock);
    if (exit_requested()) return;
    if (_pending.fetch_add(1, std::memory_order_acq_rel) == 0) _wake_event.set();
    _queue.push(message);
}

void ThreadedRenderInterface::post_and_wait(const RenderMessage& message) {
    post(message);
    flush_pipe(false, false);
}

void ThreadedRenderInterface::flush_pipe(bool clear_debug_outputs, bool shutdown) {
    if (kvl::ThreadManager::get_cur_id() == _render_thread)
        kvl::throw_check_failure(threaded_pipe_source, __LINE__, "kvl::ThreadManager::get_cur_id() != _render_thread",
                                 "Invalid flush_pipe call, cannot be called from the render thread");
    // The loading screen's thread flushes too, while the main thread loads.
    platform::ScopedLock hold(_pipe_lock);
    if (shutdown) {
        stop_render_thread();
    } else {
        if (_pending.load(std::memory_order_acquire) != 0) {
            _idle_event.reset();
            _wake_event.set();
            _idle_event.wait();
        }
        if (clear_debug_outputs) {
            if (kvl::Korvel* engine = kvl::Korvel::instance()) {
                engine->debug_outputs.collect();
                engine->debug_outputs.clear();
            }
        }
    }
    const LastCamera& render_side = RenderInterface::last_camera();
    _main_last_camera = render_side;
    _main_rendered_cameras = RenderInterface::rendered_cameras();
}

void ThreadedRenderInterface::stop_render_thread() {
    if (_stopped) return;
    _stopped = true;
    // The GL context is current only here: the renderer closes and the device
    // and the window go before the thread ends.
    RenderMessage close;
    close.id = RENDER_MESSAGE_CLOSE_RENDERER;
    post(close);
    _exit_flag.exchange(1, std::memory_order_acq_rel);
    _wake_event.set();
    _exit_event.wait();
}
