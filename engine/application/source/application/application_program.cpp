// The program switch: the old program cleans up, its whole Lua state is
// thrown away so the Lua heap empties, and a fresh state gets the engine's
// classes and globals, the table "Global" carried across, the new script and
// its "init".
#include "application.h"
#include "loading/loading_environment.h"
#include "input/input.h"

#include "application_info.h"
#include "context/compiled_file_path.h"
#include "context/context.h"
#include "render/render_interface.h"
#include "script_calls.h"
#include "animation/cutscene/cut_scene.h"
#include "physics/wind.h"
#include "scene/mass_units/mass_unit_manager.h"
#include "scene/scene_manager.h"
#include "world/script_search.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/threads/deferred_delete.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/heap.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "platform/threads/thread.h"

namespace {

// What the default heap holds, for the line after a Lua reset.
size_t default_heap_used_bytes() {
    kvl::HeapAnalysis analysis;
    kvl::default_heap().analyze(&analysis);
    return analysis.used_bytes;
}

// The streamer's worker takes no request while a program switch runs; once the
// switch ends, normally or by an exception, requests are served on its thread.
struct StreamingHold {
    StreamingHold() { kvl::file_streaming_hold.store(true, std::memory_order_release); }
    ~StreamingHold() { kvl::file_streaming_hold.store(false, std::memory_order_release); }
    StreamingHold(const StreamingHold&) = delete;
    StreamingHold& operator=(const StreamingHold&) = delete;
};

} // namespace

void Application::request_program(const std::string& program, const std::string& context_name) {
    _pending_program = program;
    _pending_argument = context_name;
}

void Application::exec_program(const std::string& program, const std::string& context_name) {
    ApplicationInfo& info = *ApplicationInfo::instance();
    // A loading screen the new program's "init" asks for starts at once.
    if (_loading_environment) _loading_environment->set_deferred(false);
    const StreamingHold hold;
    file_requests().flush();

    if (_interpreter) script_calls::call_global(_interpreter->state(), "destroy", false);
    // The old program's virtual controllers and triggers go with it.
    if (_input) _input->prepare_program_switch();

    if (info._file_access_mode == 1) {
        info._file_access_log_done = true;
    } else if (info._file_access_mode == 2) {
        if (_first_level_switch_done) {
            info._file_access_log_done = true;
        } else if (auto* logger = kvl::FileAccessLogger::instance()) {
            // The level's loading is recorded from here; the file takes its
            // place beside the executable when the run loop writes it.
            logger->open(info._executable_directory + kvl::FileAccessLogger::file_name);
        }
        _first_level_switch_done = true;
    }
    if (program != context_name)
        if (auto* logger = kvl::FileAccessLogger::instance()) logger->boundary("level", program);

    _render_interface->flush_pipe(true, false);
    _switching_program = true;
    _render_interface->loading_begins();
    for (auto& [name, scene] : _scenes)
        if (scene.object && !scene.description.loading_scene) scene.object->program_switch();

    kvl::GarbageQueue& garbage = kvl::GarbageCollector::instance()->main_half();
    garbage.clear();
    garbage.set_immediate(true);

    _pause_requested = false;
    apply_pause();
    _frame_count = 0;
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.main().reset();
    timers.wall().reset();
    timers.wall_running().reset();
    if (_script_search) _script_search->reset();

    _running_program = program;
    if (auto* mass_units = MassUnitManagerInterface::instance()) mass_units->set_settings_level(context_name);
    _context.set_program(context_name);

    const std::string script_path = kvl::compiled_file_path(_context._data_path + program + ".lua", 0);
    _program_path.clear();
    if (auto* files = kvl::VirtualFileSystem::instance()) {
        const std::string physical = files->system_path(script_path);
        const std::string& working = info._start_directory;
        if (physical.size() > working.size())
            _program_path = physical.compare(0, working.size(), working) == 0 ? physical.substr(working.size())
                                                                              : physical;
    }
    garbage.set_immediate(false);

    if (auto* linear = kvl::LinearFileManager::instance(); linear && program != context_name)
        linear->mount({{"boot_common", ""}, {context_name, "level"}});

    // Every program starts without wind.
    Wind::instance()->set_enabled(false);
    // Cut scenes belong to the program that made them.
    animation::CutScene::delete_all();
    reset_lua_and_load(script_path);

    _switching_program = false;
    _render_interface->loading_ends();

    while (!_quit) {
        // As in the frame: without fix-and-continue the error is not caught.
        if (!fix_and_continue_allowed()) {
            script_calls::call_global(_interpreter->state(), "init", true);
            break;
        }
        try {
            script_calls::call_global(_interpreter->state(), "init", true);
            break;
        } catch (const kvl::LuaError& error) {
            report_script_error(error.what(), false);
        }
    }
    MassUnitManager::set_program_started(true);
    if (_world) _world->unit_manager().update(0.0f, _context._update_extensions_last);
    kvl::log_inf << "[Application:exec_program] Program " << program << " started and running" << std::endl;
    if (_loading_environment) {
        // Deferred first: an error the loading thread hands over leaves through stop.
        _loading_environment->set_deferred(true);
        _loading_environment->stop();
    }
}

void Application::reset_lua_and_load(const std::string& script_path) {
    // The carrier lives outside the Lua heap, so closing the old state leaves
    // that heap empty.
    kvl::LuaInterpreter carrier(static_cast<int32_t>(platform::current_thread_id()), true, true, false,
                                kvl::LUA_ALLOCATOR_PLAIN);
    if (_interpreter) {
        _interpreter->update();
        register_script_globals(carrier.state());
        copy_global_table(*_interpreter, carrier);
        _global_table.release();
        if (_interpreter_attached) kvl::LuaRemoteDebugger::instance().detach();
        _interpreter_attached = false;
        _interpreter.reset();
    } else {
        register_script_globals(carrier.state());
        lua_newtable(carrier.state());
        lua_setglobal(carrier.state(), "Global");
    }
    kvl::log_inf << "[Lua] Lua reset memory " << default_heap_used_bytes() << std::endl;

    _interpreter = std::make_unique<kvl::LuaInterpreter>(static_cast<int32_t>(platform::current_thread_id()), true, true, true,
                                                         kvl::LUA_ALLOCATOR_LUA_HEAP);
    lua_State* L = _interpreter->state();
    register_script_globals(L);
    copy_global_table(carrier, *_interpreter);
    lua_getglobal(L, "Global");
    _global_table = kvl::ScriptRef(L, -1);
    lua_pop(L, 1);

    // Before the load: the debugger program sets its breakpoints first, and
    // the profiler may record the load.
    kvl::LuaRemoteDebugger::instance().attach(L);
    _interpreter_attached = true;
    _interpreter->load_file(script_path);
    lua_settop(L, 0);
}

void Application::copy_global_table(kvl::LuaInterpreter& from, kvl::LuaInterpreter& to) {
    lua_State* source = from.state();
    const int top = lua_gettop(source);
    lua_getglobal(source, "Global");
    from.transfer(to, true);
    lua_settop(source, top);
    lua_setglobal(to.state(), "Global");
}
