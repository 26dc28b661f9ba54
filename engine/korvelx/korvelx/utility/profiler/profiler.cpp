#include "korvelx/utility/profiler/profiler.h"

#include "korvelx/utility/threads/clock.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/processor_info.h"
#include "platform/system/clock.h"
#include "platform/threads/thread.h"
#include "platform/system/time_stamp_counter.h"

#include <algorithm>

namespace kvl {

namespace {

std::atomic<uint64_t> g_next_profiler_serial{1};

// The calling thread's context of the profiler with this serial.
struct ContextCache {
    uint64_t serial = 0;
    ProfilerThreadContext* context = nullptr;
};
thread_local ContextCache t_context;

int64_t counter_now() {
    int64_t ticks = 0;
    platform::monotonic_ticks(&ticks);
    return ticks;
}

} // namespace

Profiler::Profiler() : _serial(g_next_profiler_serial.fetch_add(1, std::memory_order_relaxed)) {
    register_instance(this);
    query_performance_frequency(&_frequency);
    _main_thread_id = platform::current_thread_id();
    _fallback.thread_id = 0;
    add_context_for_calling_thread();
}

Profiler::~Profiler() = default;

ProfilerThreadContext* Profiler::calling_context() const {
    const ContextCache& cache = t_context;
    return cache.serial == _serial ? cache.context : nullptr;
}

ProfilerThreadContext& Profiler::add_context_for_calling_thread() {
    _contexts.push_back(std::make_unique<ProfilerThreadContext>(platform::current_thread_id()));
    ProfilerThreadContext& context = *_contexts.back();
    context.frame_start = counter_now();
    context.frame_end = counter_now();
    t_context = ContextCache{_serial, &context};
    return context;
}

ProfilerThreadContext& Profiler::thread_context(uint32_t thread_id) {
    platform::ScopedLock hold(_lock);
    for (auto& context : _contexts)
        if (context->thread_id == thread_id)
            return *context;
    return _fallback;
}

size_t Profiler::context_count() {
    platform::ScopedLock hold(_lock);
    return _contexts.size();
}

void Profiler::sample(ProfilerThreadContext& context, ProfilerEvent& event) {
    // Read directly, never pinned: the profiler must not move the thread.
    platform::monotonic_ticks(&event.time);
    event.core = ProcessorInfo::instance()->current_core();
    context.sample_count = 0;
}

int32_t Profiler::start(idstring name, idstring object) {
    ProfilerThreadContext* context = calling_context();
    if (!context || _pause_count.load(std::memory_order_relaxed) >= 1 || _disabled.load(std::memory_order_relaxed))
        return -1;
    if (context->events.size() > static_cast<size_t>(MAX_EVENTS)) {
        if (!context->overflow_reported) {
            log_inf << "[Profiler] More than " << MAX_EVENTS << " events -- profiling disabled." << std::endl;
            context->overflow_reported = true;
        }
        return -1;
    }
    ProfilerEvent event;
    event.kind = PROFILER_START;
    event.name = name.c_str();
    event.object = object.c_str();
    event.stamp = platform::read_time_stamp_counter();
    if (context->events.empty() || context->sample_count > _sample_interval)
        sample(*context, event);
    ++context->sample_count;
    event.thread = context->thread_id;
    const int32_t index = static_cast<int32_t>(context->events.size());
    context->events.push_back(event);
    return make_handle(index, context->frame_serial);
}

void Profiler::stop(int32_t handle) {
    if (handle < 0)
        return;
    ProfilerThreadContext* context = calling_context();
    if (!context)
        return;
    // Only a START of this frame that is still open can be closed: a handle of an
    // earlier frame would otherwise pair with whatever now sits at its index.
    const int32_t index = event_index(handle);
    if (make_handle(index, context->frame_serial) != handle || index >= static_cast<int32_t>(context->events.size()))
        return;
    ProfilerEvent& begin = context->events[static_cast<size_t>(index)];
    if (begin.kind != PROFILER_START || begin.link != -1)
        return;
    ProfilerEvent event;
    event.kind = PROFILER_STOP;
    event.name = nullptr;
    event.object = idstring().c_str();
    event.stamp = platform::read_time_stamp_counter();
    if (index == 0 || context->sample_count > _sample_interval)
        sample(*context, event);
    ++context->sample_count;
    event.link = index;
    event.thread = context->thread_id;
    // Marks the START closed now; finishing sets the same link.
    begin.link = static_cast<int32_t>(context->events.size());
    context->events.push_back(event);
}

void Profiler::step(int32_t key, idstring name) {
    ProfilerThreadContext* context = calling_context();
    if (!context)
        return;
    auto& steps = context->step_stack;
    if (!steps.empty() && steps.back().first == key) {
        stop(steps.back().second);
        steps.pop_back();
    }
    const int32_t handle = start(name, idstring());
    steps.emplace_back(key, handle);
}

void Profiler::finish_events(ProfilerThreadContext& context) {
    auto& events = context.events;
    if (context.finished || events.empty())
        return;
    const size_t n = events.size();
    if (events.front().time == 0)
        events.front().time = context.frame_start;
    if (events.back().time == 0)
        events.back().time = context.frame_end;

    size_t i = 0;
    while (i + 1 < n) {
        size_t j = i + 1;
        while (events[j].time == 0)
            ++j;
        int64_t lowest = events[i].stamp, highest = events[i].stamp;
        for (size_t k = i + 1; k <= j; ++k) {
            lowest = std::min(lowest, events[k].stamp);
            highest = std::max(highest, events[k].stamp);
        }
        const int64_t t0 = events[i].time;
        const int64_t dt = events[j].time - t0;
        const int64_t ds = events[j].stamp - events[i].stamp;
        if (events[i].stamp == lowest && events[j].stamp == highest && ds > 0) {
            const float ratio = static_cast<float>(static_cast<double>(dt) / static_cast<double>(ds));
            for (size_t k = i + 1; k < j; ++k)
                events[k].time = t0 + static_cast<int64_t>(static_cast<double>(events[k].stamp - events[i].stamp) * ratio);
        } else {
            // The stamps ran backwards (another core): spread the times evenly.
            const float per_event = static_cast<float>(static_cast<double>(dt) / static_cast<double>(j - i));
            for (size_t k = i + 1; k < j; ++k)
                events[k].time = t0 + static_cast<int64_t>(static_cast<double>(k - i) * per_event);
        }
        i = j;
    }

    for (size_t k = 0; k < n; ++k) {
        ProfilerEvent& stop = events[k];
        if (stop.kind != PROFILER_STOP || stop.link < 0 || static_cast<size_t>(stop.link) >= n)
            continue;
        ProfilerEvent& begin = events[static_cast<size_t>(stop.link)];
        if (begin.kind != PROFILER_START)
            continue;
        begin.link = static_cast<int32_t>(k);
        begin.elapsed = stop.time - begin.time;
        stop.name = begin.name;
    }
    context.finished = true;
}

void Profiler::next_frame(bool long_frame_reports) {
    platform::ScopedLock hold(_lock);
    ProfilerThreadContext* found = calling_context();
    if (!found) {
        add_context_for_calling_thread();
        return;
    }
    ProfilerThreadContext& context = *found;
    context.overflow_reported = false;
    context.frame_end = counter_now();

    if (context.frame_report_requested) {
        finish_events(context);
        context.frame_report_requested = false;
    } else if (long_frame_reports) {
        report_long_frame(context);
    }
    update_counters(context);
    accumulate_call_tree(context);
    if (_frames_to_dump >= 1) {
        finish_events(context);
        _dump_events.insert(_dump_events.end(), context.events.begin(), context.events.end());
    }
    if (context.thread_id == _main_thread_id && &context == _contexts.front().get())
        serve_requests();

    const int32_t count = static_cast<int32_t>(context.events.size());
    context.peak = std::max(context.peak, count);
    if (++context.frames_since_trim > TRIM_INTERVAL) {
        if (context.events.capacity() / 2 > static_cast<size_t>(context.peak)) {
            std::vector<ProfilerEvent> smaller;
            smaller.reserve(static_cast<size_t>(context.peak * 1.2));
            context.events.swap(smaller);
        }
        context.peak = 0;
        context.frames_since_trim = 0;
    }
    context.events.clear();
    context.finished = false;
    ++context.frame_serial;
    context.frame_start = counter_now();
}

void Profiler::report_frame(const std::string& first, const std::string& second) {
    ProfilerThreadContext* context = calling_context();
    if (!context)
        return;
    platform::ScopedLock hold(_lock);
    context->frame_report_requested = true;
    context->frame_report_texts[0] = first;
    context->frame_report_texts[1] = second;
}

void Profiler::dump_frames(int32_t frames, const std::string& file_name) {
    platform::ScopedLock hold(_lock);
    _frames_to_dump = frames;
    _dump_file_name = file_name;
}

void Profiler::request_report(int32_t thread_index, int32_t countdown) {
    platform::ScopedLock hold(_lock);
    _report_thread_index = thread_index;
    _report_countdown = countdown;
}

void Profiler::set_long_frame_threshold(float seconds) {
    platform::ScopedLock hold(_lock);
    _long_frame_threshold = seconds;
}

void Profiler::add_reported_counter(const std::string& name) {
    platform::ScopedLock hold(_lock);
    ReportedCounter counter;
    counter.name = name;
    counter.calls_decay = _counter_report.default_decay;
    counter.time_decay = _counter_report.default_decay;
    _counter_report.counters.push_back(counter);
}

void Profiler::log_once(bool& flag, const char* text) {
    if (flag)
        return;
    flag = true;
    log_wrn << text << std::endl;
}

} // namespace kvl
