// The Lua profiler's text report: the recorded frame as a call tree with
// time percentages.
#include "korvelx/script/debugger/lua_profiler.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>

namespace kvl {

ProfileNode::~ProfileNode() {
    std::vector<std::unique_ptr<ProfileNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<ProfileNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children)
            pending.push_back(std::move(child));
        node->children.clear();
    }
}

namespace {

struct Event {
    uint64_t time;
    const LuaProfilerCall* call; // null for an exit
};

class Report {
public:
    Report(std::ostream& out, double frequency, const ProfileNode& root, int32_t maximum_depth, float threshold_60,
           float threshold_frame)
        : _out(out), _frequency(frequency), _root_duration(static_cast<double>(root.duration())),
          _maximum_depth(maximum_depth), _threshold_60(threshold_60), _threshold_frame(threshold_frame) {}

    double seconds(uint64_t ticks) const { return static_cast<double>(ticks) / _frequency; }
    // Percent of a sixtieth of a second.
    double percent_of_60th(uint64_t ticks) const { return seconds(ticks) * 6000.0; }
    double microseconds(uint64_t ticks) const { return seconds(ticks) * 1000000.0; }
    double percent_of_total(uint64_t ticks) const {
        return _root_duration == 0.0 ? 100.0 : static_cast<double>(ticks) / _root_duration * 100.0;
    }
    int name_width(int32_t level) const { return 39 + 2 * std::max(0, _maximum_depth - level); }

    bool shown(const ProfileNode& node) const {
        return (percent_of_60th(node.duration()) >= _threshold_60 &&
                percent_of_total(node.duration()) >= _threshold_frame) ||
               node.level == 0;
    }

    void header() {
        _out << std::left << std::setw(4) << "Lvl" << std::setw(name_width(0) + 0) << "Function" << std::right
             << std::setw(8) << "%60" << std::setw(12) << "us" << std::setw(8) << "% Tot" << std::setw(9) << "Self % "
             << std::left << std::setw(39) << "Filename" << std::right << std::setw(5) << "Line" << "\n\n";
    }

    void node(const ProfileNode& node) {
        const uint64_t duration = node.duration();
        const uint64_t own = duration - std::min(duration, node.children_time);
        const double self = duration == 0 ? 0.0 : static_cast<double>(own) / static_cast<double>(duration) * 100.0;
        const LuaProfilerCall& entry = *node.entry;
        lead(node.level, entry.name);
        _out << std::right << std::setw(8) << percent_of_60th(duration) << std::setw(12) << microseconds(duration)
             << std::setw(8) << percent_of_total(duration) << std::setw(8) << self << ' ' << std::left
             << std::setw(39) << (std::strcmp(entry.file, "???") == 0 ? "" : entry.file) << std::right
             << std::setw(5) << (entry.line < 0 ? std::string() : std::to_string(entry.line)) << '\n';
    }

    void hidden(int32_t level, uint64_t duration) {
        lead(level, "(Hidden)");
        _out << std::right << std::setw(8) << percent_of_60th(duration) << std::setw(12) << microseconds(duration)
             << std::setw(8) << percent_of_total(duration) << '\n';
    }

    void separator() { _out << std::string(static_cast<size_t>(2 * _maximum_depth + 120), '-') << '\n'; }

private:
    // Level, indentation and name: the columns after it line up at every level.
    void lead(int32_t level, const char* name) {
        _out << std::right << std::setw(3) << level << std::string(static_cast<size_t>(2 * level + 1), ' ')
             << std::left << std::setw(name_width(level)) << name;
    }

    std::ostream& _out;
    double _frequency;
    double _root_duration;
    int32_t _maximum_depth;
    float _threshold_60;
    float _threshold_frame;
};

} // namespace

void LuaProfiler::write_stats(std::ostream& out) const {
    if (_call_count == 0) {
        out << "Empty profile\n";
        return;
    }

    std::vector<Event> events;
    events.reserve(static_cast<size_t>(2 * _call_count));
    for (uint64_t i = 0; i < _call_count; ++i)
        events.push_back({_calls[i].time, &_calls[i]});
    for (uint64_t i = 0; i < _call_count; ++i)
        events.push_back({closing_exit(i).time, nullptr});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });

    ProfileNode root;
    root.start = events.front().time;
    root.end = events.back().time;
    ProfileNode* current = &root;
    for (const Event& event : events) {
        if (event.call) {
            auto child = std::make_unique<ProfileNode>();
            child->entry = event.call;
            child->start = event.time;
            child->parent = current;
            child->level = current->level + 1;
            current->children.push_back(std::move(child));
            current = current->children.back().get();
        } else if (current != &root) {
            current->end = event.time;
            current->parent->children_time += current->duration();
            current = current->parent;
        }
    }

    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    out << std::fixed << std::setprecision(2);
    Report report(out, static_cast<double>(counter_frequency()), root, _maximum_depth, _threshold_60,
                  _threshold_frame);
    report.header();

    // Depth first without recursion: a recording may nest as deep as its
    // buffer is long.
    struct Frame {
        const ProfileNode* node;
        size_t next_child;
        uint64_t hidden;
    };
    std::vector<Frame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next_child < frame.node->children.size()) {
            const ProfileNode& child = *frame.node->children[frame.next_child++];
            if (report.shown(child)) {
                report.node(child);
                stack.push_back({&child, 0, 0});
            } else {
                frame.hidden += child.duration();
            }
            continue;
        }
        if (frame.hidden != 0)
            report.hidden(frame.node->level + 1, frame.hidden);
        if (frame.node->level == 0)
            report.separator();
        stack.pop_back();
    }
    out.flags(flags);
    out.precision(precision);
}

} // namespace kvl
