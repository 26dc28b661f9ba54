#include "korvelx/utility/profiler/profiler_call_tree.h"

#include "korvelx/utility/threads/clock.h"

#include <algorithm>
#include <iomanip>

namespace kvl {

namespace {
const char* root_name() {
    static const char* const name = "root";
    return name;
}
} // namespace

ProfilerCallTree::ProfilerCallTree() {
    query_performance_frequency(&_frequency);
    reset();
}

void ProfilerCallTree::reset() {
    _nodes.clear();
    ProfilerCallTreeNode root;
    root.name = root_name();
    _nodes.push_back(root);
    _weight_a = 0.0f;
}

int32_t ProfilerCallTree::find_or_add_child(int32_t parent, const char* name) {
    for (int32_t child = _nodes[parent].first_child; child != ProfilerCallTreeNode::NONE;
         child = _nodes[child].next_sibling)
        if (_nodes[child].name == name)
            return child;
    const int32_t index = static_cast<int32_t>(_nodes.size());
    ProfilerCallTreeNode node;
    node.name = name;
    node.parent = parent;
    _nodes.push_back(node);
    ProfilerCallTreeNode& p = _nodes[parent];
    if (p.first_child == ProfilerCallTreeNode::NONE)
        p.first_child = index;
    else
        _nodes[p.last_child].next_sibling = index;
    p.last_child = index;
    return index;
}

bool ProfilerCallTree::accumulate(const std::vector<ProfilerEvent>& events, float min_seconds, Set set) {
    bool unbalanced = false;
    std::vector<int32_t> call_stack{0};
    const int32_t count = static_cast<int32_t>(events.size());
    for (int32_t i = 0; i < count; ++i) {
        const ProfilerEvent& e = events[i];
        if (e.kind == PROFILER_START) {
            const double seconds = static_cast<double>(e.elapsed) / static_cast<double>(_frequency);
            if (seconds > min_seconds) {
                const int32_t node = find_or_add_child(call_stack.back(), e.name);
                if (set == SET_A) {
                    _nodes[node].calls_a += 1.0f;
                    _nodes[node].ticks_a += e.elapsed;
                } else {
                    _nodes[node].calls_b += 1.0f;
                    _nodes[node].ticks_b += e.elapsed;
                }
                call_stack.push_back(node);
            } else if (e.link > i && e.link < count) {
                i = e.link;
            }
        } else if (call_stack.size() > 1) {
            call_stack.pop_back();
        } else {
            unbalanced = true;
        }
    }
    if (set == SET_A)
        _weight_a += 1.0f;
    else
        _weight_b += 1.0f;
    return unbalanced;
}

void ProfilerCallTree::decay(float factor) {
    _weight_a *= factor;
    _weight_b *= factor;
    for (ProfilerCallTreeNode& n : _nodes) {
        n.calls_a *= factor;
        n.ticks_a = static_cast<int64_t>(static_cast<double>(n.ticks_a) * factor);
        n.calls_b *= factor;
        n.ticks_b = static_cast<int64_t>(static_cast<double>(n.ticks_b) * factor);
    }
}

float ProfilerCallTree::time_per_frame(int32_t node) const {
    const ProfilerCallTreeNode& n = _nodes[node];
    const double f = static_cast<double>(_frequency);
    const double a = _weight_a != 0.0f ? static_cast<double>(n.ticks_a) / f / _weight_a : 0.0;
    const double b = _weight_b != 0.0f ? static_cast<double>(n.ticks_b) / f / _weight_b : 0.0;
    return static_cast<float>(a - b);
}

float ProfilerCallTree::calls_per_frame(int32_t node) const {
    const ProfilerCallTreeNode& n = _nodes[node];
    const float a = _weight_a != 0.0f ? n.calls_a / _weight_a : 0.0f;
    const float b = _weight_b != 0.0f ? n.calls_b / _weight_b : 0.0f;
    return a - b;
}

void CallTreeReport::write(std::ostream& out) {
    if (!_tree)
        return;
    out << "Counter" << std::string(44, ' ') << "Calls" << std::string(3, ' ') << title << "\n";
    out << "-------------------------------------------------- ------  ----------\n";
    out << std::fixed << std::setprecision(1);
    _scratch.clear();
    if (start_node >= 0 && start_node < static_cast<int32_t>(_tree->nodes().size()))
        write_node(out, start_node, 0);
}

void CallTreeReport::write_line(std::ostream& out, int indent, const char* name, int width, float calls,
                                float seconds) {
    // Deep trees push the name field to nothing rather than below zero.
    out << std::string(static_cast<size_t>(indent), ' ') << std::left << std::setw(std::max(width, 0))
        << (name ? name : "") << std::right << std::setw(7) << calls << std::setw(9) << seconds / unit << "\n";
    out.flush();
}

bool CallTreeReport::write_node(std::ostream& out, int32_t node, int indent) {
    const float time = _tree->time_per_frame(node);
    if (node != start_node && time < threshold)
        return false;
    if (node != 0)
        write_line(out, indent, _tree->nodes()[node].name, 50 - indent, _tree->calls_per_frame(node), time);

    float remaining = time;
    float hidden = 0.0f;
    const size_t first = _scratch.size();
    for (int32_t c = _tree->nodes()[node].first_child; c != ProfilerCallTreeNode::NONE;
         c = _tree->nodes()[c].next_sibling)
        _scratch.push_back(c);
    std::stable_sort(_scratch.begin() + static_cast<std::ptrdiff_t>(first), _scratch.end(),
                     [this](int32_t a, int32_t b) { return _tree->time_per_frame(a) > _tree->time_per_frame(b); });
    const size_t last = _scratch.size();
    bool any_written = false;
    for (size_t i = first; i < last; ++i) {
        const int32_t child = _scratch[i];
        const float child_time = _tree->time_per_frame(child);
        const bool written = write_node(out, child, node == 0 ? indent : indent + 2);
        remaining -= child_time;
        if (written)
            any_written = true;
        else
            hidden += child_time;
    }
    _scratch.resize(first);

    if (any_written) {
        const float calls = _tree->calls_per_frame(node);
        if (hidden > threshold)
            write_line(out, indent + 2, "(hidden)", 48 - indent, calls, hidden);
        if (remaining > threshold)
            write_line(out, indent + 2, "(unreported)", 48 - indent, calls, remaining);
    }
    return true;
}

} // namespace kvl
