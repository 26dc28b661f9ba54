// The consumers of a thread's finished frame: call tree, long-frame report,
// counters and the event dump.
#include "korvelx/utility/profiler/profiler.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace kvl {

namespace {

// Deep enough for 24 nested levels of four spaces; deeper calls share this indent.
constexpr int kMaxLongFrameIndent = 96;

bool same_text(const char* a, const std::string& b) {
    return a != nullptr && std::strlen(a) == b.size() && std::memcmp(a, b.data(), b.size()) == 0;
}

std::string long_frame_line(int indent, double seconds, const char* name, const char* object) {
    std::ostringstream line;
    line << std::string(static_cast<size_t>(indent), ' ') << std::fixed << std::setprecision(3) << std::setw(7)
         << seconds << " s " << std::string(20, ' ') << (name ? name : "");
    if (object)
        line << "    " << object;
    return line.str();
}

} // namespace

void Profiler::accumulate_call_tree(ProfilerThreadContext& context) {
    if (context.steps_since_report_request >= 10) {
        ++context.steps_since_report_request;
        return;
    }
    if (++context.frames_since_tree_reset > context.tree_reset_interval && context.tree_reset_interval != 0) {
        context.call_tree.reset();
        context.report.start_node = 0;
        context.frames_since_tree_reset = 0;
    }
    context.call_tree.decay(context.tree_decay);
    const double frame_seconds =
        static_cast<double>(context.frame_end - context.frame_start) / static_cast<double>(_frequency);
    const float min_seconds = context.report.threshold * 0.01f;
    bool unbalanced = false;
    if (frame_seconds > context.slow_frame_threshold) {
        finish_events(context);
        unbalanced = context.call_tree.accumulate(context.events, min_seconds, ProfilerCallTree::SET_A);
    } else if (context.compare_fast_frames) {
        finish_events(context);
        unbalanced = context.call_tree.accumulate(context.events, min_seconds, ProfilerCallTree::SET_B);
    }
    if (unbalanced)
        log_once(_logged_unbalanced_stop, "[Profiler] A STOP without its START was left out of the call tree.");
    ++context.steps_since_report_request;
}

void Profiler::report_long_frame(ProfilerThreadContext& context) {
    const double frame_seconds =
        static_cast<double>(context.frame_end - context.frame_start) / static_cast<double>(_frequency);
    if (!(frame_seconds > _long_frame_threshold) || context.events.size() < 2)
        return;
    finish_events(context);

    struct Level {
        double duration = 0.0;
        double written = 0.0;
        double unwritten = 0.0;
    };
    std::vector<Level> levels(1);
    auto indent_of = [this](size_t depth) {
        const size_t indent = 4 * depth;
        if (indent <= static_cast<size_t>(kMaxLongFrameIndent))
            return static_cast<int>(indent);
        log_once(_logged_deep_nesting, "[Profiler] Calls nested deeper than 25 levels share the deepest indent.");
        return kMaxLongFrameIndent;
    };
    const auto& events = context.events;
    const int32_t count = static_cast<int32_t>(events.size());
    for (int32_t i = 0; i < count; ++i) {
        const ProfilerEvent& e = events[static_cast<size_t>(i)];
        if (e.kind == PROFILER_START) {
            if (e.link < 0)
                continue;
            const double seconds = static_cast<double>(e.elapsed) / static_cast<double>(_frequency);
            if (seconds > _long_frame_threshold) {
                const size_t depth = levels.size() - 1;
                levels[depth].written += seconds;
                log_inf << long_frame_line(indent_of(depth), seconds, e.name, e.object ? e.object : "") << std::endl;
                levels.push_back(Level{seconds, 0.0, 0.0});
            } else {
                levels.back().unwritten += seconds;
                if (e.link > i)
                    i = e.link;
            }
            continue;
        }
        if (levels.size() < 2) {
            log_once(_logged_unbalanced_stop, "[Profiler] A STOP without its START was left out of the report.");
            continue;
        }
        const size_t depth = levels.size() - 1;
        const Level level = levels.back();
        const double unreported = level.duration - level.written - level.unwritten;
        if (level.written > 0.0) {
            if (level.unwritten > _long_frame_threshold)
                log_inf << long_frame_line(indent_of(depth), level.unwritten, "(hidden)", nullptr) << std::endl;
            if (unreported > _long_frame_threshold)
                log_inf << long_frame_line(indent_of(depth), unreported, "(unreported)", nullptr) << std::endl;
        }
        levels.pop_back();
    }
}

void Profiler::update_counters(ProfilerThreadContext& context) {
    const int32_t limit = static_cast<int32_t>(_contexts.size()) * 10;
    for (auto it = _counter_requests.begin(); it != _counter_requests.end();) {
        ++it->tries;
        ++it->age;
        if (it->age == limit)
            log_err << "[Profiler] Counter not found " << it->name << std::endl;
        if (it->tries > limit)
            it = _counter_requests.erase(it);
        else
            ++it;
    }
    if (!_counter_requests.empty()) {
        for (const ProfilerEvent& e : context.events) {
            if (!e.name)
                continue;
            auto request = std::find_if(_counter_requests.begin(), _counter_requests.end(),
                                        [&e](const ProfilerCounterRequest& r) { return same_text(e.name, r.name); });
            if (request == _counter_requests.end())
                continue;
            context.counters.push_back(ProfilerCounter{e.name, 0, 0, 0});
            _counter_requests.erase(request);
        }
    }
    for (auto it = context.counters.begin(); it != context.counters.end();) {
        if (++it->age > 10) {
            it = context.counters.erase(it);
        } else {
            it->time = 0;
            it->calls = 0;
            ++it;
        }
    }
    if (context.counters.empty())
        return;
    finish_events(context);
    for (const ProfilerEvent& e : context.events) {
        if (e.kind != PROFILER_START)
            continue;
        for (ProfilerCounter& counter : context.counters) {
            if (counter.name == e.name) {
                ++counter.calls;
                counter.time += e.elapsed;
            }
        }
    }
}

ProfilerCounter Profiler::find_counter(const std::string& name) {
    platform::ScopedLock hold(_lock);
    for (auto& context : _contexts) {
        for (ProfilerCounter& counter : context->counters) {
            if (same_text(counter.name, name)) {
                counter.age = 0;
                return counter;
            }
        }
    }
    auto request = std::find_if(_counter_requests.begin(), _counter_requests.end(),
                                [&name](const ProfilerCounterRequest& r) { return r.name == name; });
    if (request != _counter_requests.end())
        request->tries = 0;
    else
        _counter_requests.push_back(ProfilerCounterRequest{name, 0, 0});
    return _empty_counter;
}

float Profiler::counter_time(const std::string& name) {
    return static_cast<float>(static_cast<double>(find_counter(name).time) / static_cast<double>(_frequency));
}

int32_t Profiler::counter_calls(const std::string& name) { return find_counter(name).calls; }

std::string Profiler::profiler_report(int32_t thread_index) {
    platform::ScopedLock hold(_lock);
    if (thread_index < 0 || static_cast<size_t>(thread_index) >= _contexts.size())
        return std::string();
    ProfilerThreadContext& context = *_contexts[static_cast<size_t>(thread_index)];
    if (context.steps_since_report_request > 100) {
        // The tree stopped growing long ago; start afresh.
        context.call_tree.reset();
        context.report.start_node = 0;
    }
    std::ostringstream out;
    context.report.write(out);
    context.steps_since_report_request = 0;
    return out.str();
}

std::string Profiler::counter_report() {
    platform::ScopedLock hold(_lock);
    for (ReportedCounter& c : _counter_report.counters) {
        const float calls = static_cast<float>(counter_calls(c.name));
        const float time = counter_time(c.name);
        c.calls_sum = c.calls_sum * c.calls_decay + calls;
        c.calls_weight = c.calls_weight * c.calls_decay + 1.0f;
        c.time_sum = c.time_sum * c.time_decay + time;
        c.time_weight = c.time_weight * c.time_decay + 1.0f;
    }
    std::ostringstream out;
    out << "Counter" << std::string(34, ' ') << "Calls" << std::string(3, ' ') << _counter_report.title << "\n";
    out << "---------------------------------------- ------  ----------\n";
    out << std::fixed << std::setprecision(1);
    for (const ReportedCounter& c : _counter_report.counters) {
        const float calls = c.calls_weight > 0.0f ? c.calls_sum / c.calls_weight : 0.0f;
        const float time = c.time_weight > 0.0f ? c.time_sum / c.time_weight : 0.0f;
        out << std::left << std::setw(40) << c.name << std::right << std::setw(7) << calls << std::setw(9)
            << time / _counter_report.unit << "\n";
        out.flush();
    }
    return out.str();
}

void Profiler::reset_call_tree() {
    ProfilerThreadContext* context = calling_context();
    if (!context)
        return;
    platform::ScopedLock hold(_lock);
    context->call_tree.reset();
    context->report.start_node = 0;
}

void Profiler::serve_requests() {
    platform::ScopedLock hold(_lock);
    if (_frames_to_dump > 0) {
        --_frames_to_dump;
        log_inf << "Frames to dump: " << _frames_to_dump << std::endl;
        if (_frames_to_dump == 0) {
            log_inf << "Saving dump to " << _dump_file_name << std::endl;
            save_dump();
        }
    }
    if (_report_countdown > 0) {
        const int32_t old = _report_countdown--;
        if (old >= 2)
            profiler_report(_report_thread_index);
        else
            log_inf << profiler_report(_report_thread_index) << std::endl;
    }
}

void Profiler::save_dump() {
    platform::ScopedLock hold(_lock);
    std::ostringstream out;
    out << "FREQUENCY\t" << _frequency << "\n\n";
    out << "TYPE\tNAME\tOBJECT\tDATA\tRDTSC\tTIME\tELAPSED\tTHREAD\tCORE\n";
    for (const ProfilerEvent& e : _dump_events) {
        if (e.link == -1)
            continue;
        out << (e.kind == PROFILER_START ? "START" : "STOP") << '\t' << (e.name ? e.name : "") << '\t'
            << (e.object ? e.object : "") << '\t' << e.data << '\t' << e.stamp << '\t' << e.time << '\t'
            << e.elapsed << '\t' << e.thread << '\t' << e.core << '\n';
    }
    _dump_events.clear();
    // Written whole: a run killed while saving leaves the previous dump.
    // A file that cannot be made loses the lines; the events go all the same.
    try {
        const std::string text = out.str();
        Archive file = open_whole_file(_dump_file_name, _dump_file_name);
        if (!text.empty())
            file.checked_write(text.data(), static_cast<uint32_t>(text.size()));
        file.close();
    } catch (const DiskError& error) {
        log_err << error.what() << std::endl;
    }
}

} // namespace kvl
