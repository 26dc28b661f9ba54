// The Lua profiler: buffers, process-wide settings, the recorder and frames.
#include "korvelx/script/debugger/lua_profiler.h"

#include "korvelx/script/debugger/profiler_clock.h"
#include "korvelx/script/lua_memory.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/default_heap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace kvl {

namespace {

std::atomic<uint32_t> g_default_buffer_size{LuaProfiler::MIN_BUFFER_SIZE};
std::atomic<int32_t> g_frames_to_record{0};
std::atomic<bool> g_record_fragmentation{false};
std::atomic<double> g_overhead_correction{0.0};
std::atomic<bool> g_short_file_names{true};

constexpr size_t ENTRY_PAIR_BYTES = sizeof(LuaProfilerCall) + sizeof(LuaProfilerExit);

int32_t clamp_to_int32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// At most 37 bytes and the zero. A cut never splits a UTF-8 character: the
// bytes of one cut short are left out whole.
void copy_text(char (&out)[LUA_PROFILER_TEXT_SIZE], std::string_view text) {
    size_t length = std::min(text.size(), size_t(LUA_PROFILER_TEXT_SIZE - 1));
    if (length < text.size())
        for (int back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++back)
            --length;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// normalize_source_name without making a string (the recorder allocates nothing).
std::string_view reduce_source(std::string_view source, bool base_name) {
    if (!source.empty() && source.front() == '@')
        source.remove_prefix(1);
    if (base_name) {
        const size_t separator = source.find_last_of("/\\");
        if (separator != std::string_view::npos)
            source.remove_prefix(separator + 1);
    }
    return source;
}

std::string_view file_text(const char* source_text, int line) {
    const std::string_view source(source_text ? source_text : "");
    const bool short_names = LuaProfiler::short_file_names();
    std::string_view file = "???";
    if (source != "=[C]" && !source.starts_with('@'))
        file = reduce_source(source, short_names);
    else if (source.starts_with('@') && source.ends_with(".lua"))
        file = reduce_source(source, short_names);
    if (file.find(".lua") == std::string_view::npos)
        file = line == -1 ? "{built_in}" : "{inline_code}";
    return file;
}

// Whole-number percentage of the free memory that lies in fragments.
float fragmentation_percent(HeapBase* heap) {
    if (!heap)
        return 0.0f;
    HeapAnalysis analysis;
    analysis.free_only = true;
    heap->analyze(&analysis);
    if (analysis.free_bytes == 0)
        return 0.0f;
    const size_t fragments = analysis.free_bytes - std::min(analysis.top_size, analysis.free_bytes);
    return static_cast<float>(fragments * 100 / analysis.free_bytes);
}

struct HeapFigures {
    int32_t lua_heap;
    int32_t default_heap;
    float lua_fragmentation = 0.0f;
    float default_fragmentation = 0.0f;
};

HeapFigures heap_figures(uint32_t buffer_size) {
    HeapFigures figures;
    figures.lua_heap = clamp_to_int32(static_cast<int64_t>(lua_memory::usage()));
    const int64_t default_bytes = static_cast<int64_t>(default_heap().statistics().live_bytes);
    figures.default_heap = clamp_to_int32(default_bytes - static_cast<int64_t>(buffer_size * ENTRY_PAIR_BYTES));
    if (LuaProfiler::record_fragmentation()) {
        figures.default_fragmentation = fragmentation_percent(&default_heap());
        figures.lua_fragmentation = fragmentation_percent(find_lua_heap());
    }
    return figures;
}

} // namespace

int64_t LuaProfiler::counter_frequency() { return lua_profiler_frequency(); }
uint32_t LuaProfiler::default_buffer_size() { return g_default_buffer_size.load(std::memory_order_relaxed); }
int32_t LuaProfiler::frames_to_record() { return g_frames_to_record.load(std::memory_order_relaxed); }
void LuaProfiler::set_frames_to_record(int32_t frames) { g_frames_to_record.store(frames, std::memory_order_relaxed); }
bool LuaProfiler::record_fragmentation() { return g_record_fragmentation.load(std::memory_order_relaxed); }
void LuaProfiler::set_record_fragmentation(bool on) { g_record_fragmentation.store(on, std::memory_order_relaxed); }
double LuaProfiler::overhead_correction() { return g_overhead_correction.load(std::memory_order_relaxed); }
void LuaProfiler::set_overhead_correction(double ticks_per_event) {
    g_overhead_correction.store(ticks_per_event, std::memory_order_relaxed);
}
bool LuaProfiler::short_file_names() { return g_short_file_names.load(std::memory_order_relaxed); }
void LuaProfiler::set_short_file_names(bool on) { g_short_file_names.store(on, std::memory_order_relaxed); }

LuaProfiler::LuaProfiler(lua_State* L) : LuaDebugger(L, false), _start_time(lua_profiler_ticks()) {
    counter_frequency();
    if (frames_to_record() > 0) {
        _stats_too = false;
        start_recording();
    }
}

LuaProfiler::~LuaProfiler() {
    // A destructor must not throw: a dump that fails is reported and dropped.
    try {
        dump();
    } catch (const std::exception& error) {
        log_err << "[LuaProfiler] " << error.what() << std::endl;
    }
}

void LuaProfiler::set_buffer_size(uint32_t entries) {
    if (entries == 0 || entries == _buffer_size)
        return;
    _calls.reset();
    _exits.reset();
    // What was recorded went with the old buffers.
    _call_count = 0;
    _exit_count = 0;
    _events_seen = 0;
    _room = _call_depth >= 0;
    const uint32_t size = std::max(entries, MIN_BUFFER_SIZE);
    _buffer_size = size;
    g_default_buffer_size.store(size, std::memory_order_relaxed);
    log_inf << "[LuaProfiler] Allocating memory for " << size << " entries" << std::endl;
    _calls = std::make_unique_for_overwrite<LuaProfilerCall[]>(size);
    _exits = std::make_unique_for_overwrite<LuaProfilerExit[]>(size);
}

void LuaProfiler::start_recording() {
    if (!_calls)
        set_buffer_size(default_buffer_size());
    _dump_at_frame_end = true;
    _recording = true;
    _peak_time = 0.0f;
    _waiting = true;
    end_frame();
}

void LuaProfiler::reset() {
    _call_count = 0;
    _exit_count = 0;
    _events_seen = 0;
    _call_depth = 0;
    _maximum_depth = 0;
    _room = true;
    _waiting = false;
}

void LuaProfiler::end_frame() {
    if (_peak_time > 0.0f)
        set_frames_to_record(0);
    bool fresh_frame = true;
    if (_recording && _call_count > 0 && !_waiting && frames_to_record() == 0) {
        if (_peak_time == 0.0f) {
            dump();
            _recording = false;
            _peak_time = 0.0f;
        }
    } else if (frames_to_record() > 0 && !_waiting) {
        g_frames_to_record.fetch_sub(1, std::memory_order_relaxed);
        fresh_frame = false;
    }
    if (fresh_frame)
        reset();
    _overhead = 0;
    if (_armed || _recording)
        set_mode(LUA_DEBUG_EVERY_CALL);
    else if (mode() != LUA_DEBUG_RUN)
        set_mode(LUA_DEBUG_RUN);
}

void LuaProfiler::record_call(const lua_Debug& record, uint64_t stamp) {
    LuaProfilerCall& entry = _calls[_call_count];
    entry.time = stamp;
    const lua_Debug* located = &record;
    lua_Debug caller;
    if (record.name) {
        copy_text(entry.name, record.name);
    } else {
        const char* kind = record.what ? record.what : "???";
        const char* tail = "???";
        if (std::strcmp(kind, "C") == 0) {
            tail = "";
            // A nameless C function is known by the function that calls it.
            if (lua_getstack(state(), 1, &caller) && lua_getinfo(state(), "nSl", &caller) && caller.name &&
                caller.name[0] != '\0') {
                tail = caller.name;
                located = &caller;
            }
        }
        std::snprintf(entry.name, sizeof entry.name, "[%s] %s", kind, tail);
    }
    entry.line = located->currentline;
    copy_text(entry.file, file_text(located->source, entry.line));
    const HeapFigures figures = heap_figures(_buffer_size);
    entry.lua_heap = figures.lua_heap;
    entry.default_heap = figures.default_heap;
    entry.lua_fragmentation = figures.lua_fragmentation;
    entry.default_fragmentation = figures.default_fragmentation;
    ++_call_count;
}

void LuaProfiler::record_exit(uint64_t stamp) {
    LuaProfilerExit& entry = _exits[_exit_count];
    entry.time = stamp;
    const HeapFigures figures = heap_figures(_buffer_size);
    entry.lua_heap = figures.lua_heap;
    entry.default_heap = figures.default_heap;
    entry.lua_fragmentation = figures.lua_fragmentation;
    entry.default_fragmentation = figures.default_fragmentation;
    ++_exit_count;
}

void LuaProfiler::abandon_recording() {
    log_err << "[LuaProfiler] Invalid profile: Calls: " << _call_count << " Exits: " << _exit_count
            << " Depth:" << _call_depth << std::endl;
    _recording = false;
    _dump_at_frame_end = false;
    reset();
}

void LuaProfiler::on_break() {
    if (_waiting)
        return;
    const lua_Debug* record = current_record();
    if (!record)
        return;
    const int event = record->event;
    if (_armed || _recording) {
        if (event == LUA_HOOKCALL) {
            ++_events_seen;
            ++_call_depth;
            _maximum_depth = std::max(_maximum_depth, _call_depth);
        } else if (is_return_event(event)) {
            --_call_depth;
        }
    }
    if (_recording && _room) {
        const uint64_t begin = lua_profiler_ticks();
        const uint64_t stamp = begin - _overhead;
        if (event == LUA_HOOKCALL) {
            record_call(*record, stamp);
        } else if (is_return_event(event)) {
            record_exit(stamp);
            // A return without its call (recording began inside a function)
            // spoils the recording; it must not end the script.
            if (_exit_count > _call_count || _call_depth < 0) {
                abandon_recording();
                return;
            }
        }
        const double spent = static_cast<double>(lua_profiler_ticks() - begin) + overhead_correction();
        if (spent > 0.0)
            _overhead += static_cast<uint64_t>(std::llround(spent));
        _room = _events_seen < _buffer_size && _call_count < _buffer_size && _exit_count < _buffer_size;
    }
    _room = _room && _call_depth >= 0;
    if (_armed || _recording)
        set_mode(LUA_DEBUG_EVERY_CALL);
}

} // namespace kvl
