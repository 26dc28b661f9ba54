#pragma once
// The frame profiler. Participating threads record START and STOP events of named
// scopes into their own buffer, stamped with the time-stamp counter; the performance
// counter is sampled only every so many events. At the end of each of its frames a
// thread calls next_frame, which finishes the frame's events (times, pairs,
// durations), feeds the reports (call tree, long frames, counters, event dump) and
// starts the next frame.
//
// Recording takes no lock: each thread finds its own context through a thread-local
// pointer, and contexts never move once made, however many threads take part.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/profiler/profiler_thread_context.h"
#include "korvelx/script/binding/script_reference.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class Profiler : public AutoCreatedSingleton<Profiler>, public ScriptReference<Profiler> {
public:
    static constexpr uint32_t TYPE_ID = 0x65B4C742;
    static constexpr const char* TYPE_NAME = "Profiler";
    static void register_script_methods(script::ClassBinding<Profiler>& binding);
    // A frame of one thread records no START beyond this many events.
    static constexpr int32_t MAX_EVENTS = 200000;
    static constexpr int32_t TRIM_INTERVAL = 200;

    Profiler();
    ~Profiler() override;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == CanHaveWeakPointer::TYPE_ID; }

    // The context of the thread, or the fallback context that never records.
    ProfilerThreadContext& thread_context(uint32_t thread_id);
    ProfilerThreadContext& fallback_context() { return _fallback; }
    size_t context_count();

    // Records a START; returns a handle for stop(), or -1 when nothing was recorded.
    // The handle is the event's index in the thread's events (see event_index) tagged
    // with the frame it belongs to.
    int32_t start(idstring name, idstring object);
    // Records the STOP of a handle from start(); -1, a handle of an earlier frame and
    // a handle already stopped record nothing.
    void stop(int32_t handle);
    // Ends the innermost open step when it has this key, then opens a new one.
    void step(int32_t key, idstring name);
    // The frame step of the calling thread; the first call registers the thread.
    void next_frame(bool long_frame_reports);
    // Gives every event a time and pairs STOPs with STARTs; once per frame.
    void finish_events(ProfilerThreadContext& context);

    static int32_t event_index(int32_t handle) { return handle < 0 ? -1 : handle & INDEX_MASK; }

    // Reports (the frame step calls the first three under the lock).
    void accumulate_call_tree(ProfilerThreadContext& context);
    void report_long_frame(ProfilerThreadContext& context);
    void update_counters(ProfilerThreadContext& context);
    ProfilerCounter find_counter(const std::string& name);
    float counter_time(const std::string& name);
    int32_t counter_calls(const std::string& name);
    std::string profiler_report(int32_t thread_index);
    std::string counter_report();
    void reset_call_tree();
    void serve_requests();
    void save_dump();
    // Stores the two texts and asks the calling thread's next frame step to finish its
    // events instead of the long-frame report.
    void report_frame(const std::string& first, const std::string& second);

    // Settings the engine's tools set.
    void dump_frames(int32_t frames, const std::string& file_name);
    void request_report(int32_t thread_index, int32_t countdown);
    void set_long_frame_threshold(float seconds);
    void add_reported_counter(const std::string& name);
    void pause() { _pause_count.fetch_add(1, std::memory_order_relaxed); }
    void resume() { _pause_count.fetch_sub(1, std::memory_order_relaxed); }
    void set_disabled(bool disabled) { _disabled.store(disabled, std::memory_order_relaxed); }

    int64_t frequency() const { return _frequency; }
    uint32_t main_thread_id() const { return _main_thread_id; }

private:
    static constexpr int32_t INDEX_BITS = 18; // 2^18 > MAX_EVENTS + the STOPs after it
    static constexpr int32_t INDEX_MASK = (1 << INDEX_BITS) - 1;
    static constexpr uint32_t FRAME_TAG_MASK = (1u << (31 - INDEX_BITS)) - 1;

    static int32_t make_handle(int32_t index, uint32_t frame_serial) {
        return static_cast<int32_t>((frame_serial & FRAME_TAG_MASK) << INDEX_BITS) | index;
    }
    ProfilerThreadContext* calling_context() const;
    ProfilerThreadContext& add_context_for_calling_thread();
    void sample(ProfilerThreadContext& context, ProfilerEvent& event);
    void log_once(bool& flag, const char* text);

    const uint64_t _serial; // tells thread-local context pointers of this profiler from older ones
    int64_t _frequency = 1;
    int32_t _sample_interval = 50;
    std::vector<std::unique_ptr<ProfilerThreadContext>> _contexts;
    ProfilerThreadContext _fallback;
    float _long_frame_threshold = 0.1f;
    uint32_t _main_thread_id = 0;
    platform::CriticalSection _lock{4000};
    std::vector<ProfilerCounterRequest> _counter_requests;
    ProfilerCounter _empty_counter;
    CounterReport _counter_report;
    std::vector<ProfilerEvent> _dump_events;
    int32_t _frames_to_dump = 0;
    std::string _dump_file_name;
    std::atomic<int32_t> _pause_count{0};
    int32_t _report_thread_index = 0;
    int32_t _report_countdown = -1;
    std::atomic<bool> _disabled{false};
    bool _logged_deep_nesting = false;
    bool _logged_unbalanced_stop = false;
};

} // namespace kvl
