#pragma once
// A thread's tree of named profiler scopes with exponentially smoothed calls and
// time per frame, and the table that prints it in percent of a 60 fps frame.
//
// Set A collects slow frames (by default every frame), set B the others while
// fast frames are compared; a node's value per frame is its set-A average minus its
// set-B average.
#include "korvelx/utility/profiler/profiler_event.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kvl {

struct ProfilerCallTreeNode {
    static constexpr int32_t NONE = -2;
    static constexpr int32_t NO_PARENT = -3;

    const char* name = nullptr;
    float calls_a = 0.0f;
    int64_t ticks_a = 0;
    float calls_b = 0.0f;
    int64_t ticks_b = 0;
    int32_t parent = NO_PARENT;
    int32_t first_child = NONE;
    int32_t last_child = NONE;
    int32_t next_sibling = NONE;
};

class ProfilerCallTree {
public:
    enum Set { SET_A, SET_B };

    ProfilerCallTree();

    int32_t find_or_add_child(int32_t parent, const char* name);
    // Adds one finished frame to a set. Calls no longer than min_seconds are left out
    // with everything inside them. A STOP that closes nothing is skipped; the result
    // tells whether one was.
    bool accumulate(const std::vector<ProfilerEvent>& events, float min_seconds, Set set);
    void decay(float factor);
    void reset();
    float time_per_frame(int32_t node) const;
    float calls_per_frame(int32_t node) const;

    const std::vector<ProfilerCallTreeNode>& nodes() const { return _nodes; }
    float weight_a() const { return _weight_a; }
    float weight_b() const { return _weight_b; }
    int64_t frequency() const { return _frequency; }

private:
    std::vector<ProfilerCallTreeNode> _nodes;
    float _weight_a = 0.0f;
    float _weight_b = 0.0f;
    int64_t _frequency = 1;
};

class CallTreeReport {
public:
    explicit CallTreeReport(ProfilerCallTree* tree) : _tree(tree) {}

    void write(std::ostream& out);

    int32_t start_node = 0;
    float threshold = 1.0f / 600.0f; // 10% of a 60 fps frame
    float unit = 1.0f / 6000.0f;     // 1% of a 60 fps frame
    std::string title = "% 60 fps";

private:
    bool write_node(std::ostream& out, int32_t node, int indent);
    void write_line(std::ostream& out, int indent, const char* name, int width, float calls, float seconds);

    ProfilerCallTree* _tree;
    // Children sorted by time, shared by the levels of the recursion.
    std::vector<int32_t> _scratch;
};

} // namespace kvl
