#pragma once
// The Lua profiler: a debugger that stops on every call and return and
// records each into preallocated buffers (no allocation while recording),
// then writes the frame as an XML dump and, when asked, a text report of the
// call tree. Its own time per event is measured and taken off later stamps.
//
// Recording is driven by C++: start_recording, then end_frame once per frame.
// The process-wide settings are atomics: the main and the loading thread each
// run a state and may each have a profiler.
#include "korvelx/script/debugger/lua_debugger.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

constexpr int LUA_PROFILER_TEXT_SIZE = 38; // 37 characters and the zero

struct LuaProfilerCall {
    char name[LUA_PROFILER_TEXT_SIZE];
    char file[LUA_PROFILER_TEXT_SIZE];
    uint64_t time;
    int32_t line;
    int32_t lua_heap;
    int32_t default_heap;
    float lua_fragmentation;
    float default_fragmentation;
};

struct LuaProfilerExit {
    uint64_t time;
    int32_t lua_heap;
    int32_t default_heap;
    float lua_fragmentation;
    float default_fragmentation;
};

// One call in the report's tree; a node owns its subtree.
struct ProfileNode {
    const LuaProfilerCall* entry = nullptr;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t children_time = 0;
    ProfileNode* parent = nullptr;
    std::vector<std::unique_ptr<ProfileNode>> children;
    int32_t level = -1;

    ProfileNode() = default;
    // Frees the subtree without recursing: a recording may nest as deep as
    // its buffer is long.
    ~ProfileNode();
    ProfileNode(const ProfileNode&) = delete;
    ProfileNode& operator=(const ProfileNode&) = delete;

    uint64_t duration() const { return end > start ? end - start : 0; }
};

class LuaProfiler : public LuaDebugger {
public:
    static constexpr uint32_t MIN_BUFFER_SIZE = 10000;

    // Starts recording at once when frames_to_record() is above 0.
    explicit LuaProfiler(lua_State* L);
    // Writes a pending recording.
    ~LuaProfiler() override;

    // The recorder, called for every call and return.
    void on_break() override;

    // Reallocates both buffers with at least MIN_BUFFER_SIZE entries, which
    // becomes the default size; 0 or the current size does nothing.
    void set_buffer_size(uint32_t entries);
    uint32_t buffer_size() const { return _buffer_size; }

    // Starts a recording with the next frame: buffers of the default size
    // when there are none, dump at frame end, waiting, then end_frame.
    void start_recording();
    // Once per frame: dumps a finished recording or goes on into the next frame.
    void end_frame();
    // Writes "HHMMSS.pf" (or "HHMMSS_NN.pf") in the root of the virtual file
    // system when recording, with a ".txt" report beside it when stats_too.
    void dump();
    // The text report of the call tree.
    void write_stats(std::ostream& out) const;

    bool recording() const { return _recording; }
    void set_recording(bool on) { _recording = on; }
    bool armed() const { return _armed; }
    void set_armed(bool on) { _armed = on; }
    bool waiting() const { return _waiting; }
    void set_waiting(bool on) { _waiting = on; }
    bool dump_at_frame_end() const { return _dump_at_frame_end; }
    void set_dump_at_frame_end(bool on) { _dump_at_frame_end = on; }
    bool stats_too() const { return _stats_too; }
    void set_stats_too(bool on) { _stats_too = on; }
    // Milliseconds; while positive no frame is dumped.
    float peak_time() const { return _peak_time; }
    void set_peak_time(float milliseconds) { _peak_time = milliseconds; }
    // A child shows in the report when its "%60" reaches the first and its
    // "% Tot" the second.
    void set_report_thresholds(float percent_of_60th, float percent_of_frame) {
        _threshold_60 = percent_of_60th;
        _threshold_frame = percent_of_frame;
    }

    uint64_t call_count() const { return _call_count; }
    uint64_t exit_count() const { return _exit_count; }
    uint64_t events_seen() const { return _events_seen; }
    int32_t call_depth() const { return _call_depth; }
    int32_t maximum_depth() const { return _maximum_depth; }
    bool room() const { return _room; }
    const LuaProfilerCall* calls() const { return _calls.get(); }
    const LuaProfilerExit* exits() const { return _exits.get(); }

    // Process-wide.
    static int64_t counter_frequency();
    static uint32_t default_buffer_size();
    static int32_t frames_to_record();
    static void set_frames_to_record(int32_t frames);
    static bool record_fragmentation();
    static void set_record_fragmentation(bool on);
    static double overhead_correction();
    static void set_overhead_correction(double ticks_per_event);
    // File texts are reduced to their base name while on (the default);
    // shared with the remote debugger.
    static bool short_file_names();
    static void set_short_file_names(bool on);

    // Test seam: the local time that names dump files; null restores the clock.
    using LocalTimeSource = std::tm (*)();
    static void set_local_time_source(LocalTimeSource source);

private:
    void record_call(const lua_Debug& record, uint64_t stamp);
    void record_exit(uint64_t stamp);
    // Counts, depths and room back to a fresh frame.
    void reset();
    // Drops an inconsistent recording instead of ending the script.
    void abandon_recording();
    // The exit entry that closes call i: the recorded one, or for calls still
    // open when the frame ended one at the frame's last stamp.
    LuaProfilerExit closing_exit(uint64_t i) const;
    std::string dump_text() const;

    uint64_t _call_count = 0;
    uint64_t _exit_count = 0;
    uint64_t _events_seen = 0;
    int32_t _call_depth = 0;
    int32_t _maximum_depth = 0;
    bool _armed = false;
    bool _recording = false;
    bool _dump_at_frame_end = false;
    bool _stats_too = false;
    bool _room = true;
    std::unique_ptr<LuaProfilerCall[]> _calls;
    std::unique_ptr<LuaProfilerExit[]> _exits;
    float _threshold_60 = 0.0f;
    float _threshold_frame = 0.0f;
    uint32_t _buffer_size = 0;
    uint64_t _start_time = 0;
    uint64_t _overhead = 0;
    float _peak_time = 0.0f;
    bool _waiting = false;
};

} // namespace kvl
