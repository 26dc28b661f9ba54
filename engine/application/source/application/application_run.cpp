// The run loop and one frame, in the order the scripts rely on.
#include "application.h"
#include "loading/loading_environment.h"

#include "animation/cutscene/cut_scene.h"
#include "input/input.h"
#include "network/http/http.h"
#include "network/network.h"
#include "particlesystem/effect_manager.h"
#include "openal/device/device.h"
#include "openal/world/world.h"
#include "physics/wind.h"
#include "scene/saves/save.h"
#include "scene/scene_manager.h"
#include "world/script_search.h"
#include "world/world.h"

#include "application_info.h"
#include "debug_overlay.h"
#include "utility_script_classes.h"
#include "context/context.h"
#include "render/render_interface.h"
#include "script_calls.h"
#include "render/texture_cache.h"

#include "korvelx/korvel.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/script/gc/collector_handover.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/threads/deferred_delete.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/profiler/vtune.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "platform/steam/steam_api.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <ctime>

namespace {

void empty_stack(lua_State* L) {
    if (L) lua_settop(L, 0);
}

// The engine's debug line object, cleared and shown or hidden as asked.
void reset_debug_lines(int index, bool clear, bool visible) {
    if (kvl::LineObject3D* lines = kvl::Korvel::line_object(index)) {
        if (clear) lines->clear();
        lines->set_visibility(visible);
    }
}

} // namespace

kvl::FileRequestManager& Application::file_requests() {
    if (!kvl::FileRequestManager::instance()) new kvl::FileRequestManager();
    return *kvl::FileRequestManager::instance();
}

void Application::run() {
    const std::string main_program = _context._main_program;
    exec_program(main_program, main_program);
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    timers.main().reset();
    timers.wall().reset();
    timers.wall_running().reset();

    while (!_quit) {
        advance_frame_count();
        // Without fix-and-continue nothing catches a script error here, so it
        // reaches the crash handler where it was raised, with the stack intact.
        if (!fix_and_continue_allowed()) {
            if (run_frame()) break;
        } else {
            try {
                if (run_frame()) break;
            } catch (const kvl::LuaError& error) {
                report_script_error(error.what(), true);
            }
        }
        if (ApplicationInfo::instance()->_file_access_log_done) {
            if (auto* logger = kvl::FileAccessLogger::instance()) logger->close();
            quit();
        }
    }
    // A screenshot asked for in the last frame is still with the render
    // thread: it is written once that thread has drawn the frame. One asked
    // for after that frame's render waits for a frame that never comes.
    if (screenshot_pending()) {
        _render_interface->flush_pipe(false, false);
        finish_screenshot();
        report_unfilled_screenshot();
    }

    // "destroy" runs while the renderer still exists: what the script lets
    // go of is released through it.
    lua_State* L = _interpreter ? _interpreter->state() : nullptr;
    if (L && script_calls::global_is_function(L, "destroy")) {
        // The game is over either way; a failure is reported and shut-down goes on.
        try {
            script_calls::call_global(L, "destroy", false);
        } catch (const std::exception& error) {
            _destroy_error = error.what();
        } catch (...) {
            _destroy_error = "unknown error";
        }
        if (!_destroy_error.empty()) kvl::log_err << _destroy_error << std::endl;
    }
    _render_interface->flush_pipe(true, true);
}

bool Application::run_frame() {
    lua_State* L = _interpreter->state();
    kvl::TimerManager& timers = *kvl::TimerManager::instance();

    empty_stack(L);
    file_requests().update();
    _render_interface->pump_messages();
    if (_quit || _render_interface->window_closed()) {
        // The renderer shuts down after "destroy", at the end of the run.
        _render_interface->flush_pipe(true, false);
        return true;
    }

    apply_pause();
    while (!_pending_program.empty()) {
        const std::string program = _pending_program;
        _pending_program.clear();
        // A loading screen asked for before the switch shows while it loads.
        if (_loading_environment) _loading_environment->start();
        exec_program(program, _pending_argument);
        L = _interpreter->state();
        empty_stack(L);
    }
    if (_save && _save->load_pending()) {
        // The load deletes and makes units: nothing of the old frame may
        // still be drawing them.
        _render_interface->flush_pipe(true, false);
        _save->update(L);
        empty_stack(L);
    }

    timers.update();
    _frame_timer->update(timers.wall().delta());
    // The rate of the filtered step, the one the clocks advance by.
    if (_frame_timer->last_filtered > 0.0f) _fps = 1.0f / _frame_timer->last_filtered;
    const double time = timers.game().time();
    const float delta = timers.game().delta();

    if (_frame_timer->update_due) {
        _interpreter->update();
        if (auto* console = kvl::ConsoleServer::instance()) console->update();
        hand_over_window_input(L);
        empty_stack(L);
        if (_input) _input->update();
        SteamAPI_RunCallbacks();
        empty_stack(L);
    }
    // Silent while another window has the focus; a headless game keeps it.
    if (_sound_device) _sound_device->set_muted(!in_focus());

    if (kvl::LineObject3D* unpaused = kvl::Korvel::line_object(kvl::Korvel::LINES_UNPAUSED)) unpaused->clear();
    if (kvl::LineObjectPair* timed = kvl::Korvel::timed_lines()) timed->update(delta);

    if (_frame_timer->update_due && !_paused) {
        reset_debug_lines(kvl::Korvel::LINES_NORMAL, true, true);
        reset_debug_lines(kvl::Korvel::LINES_NO_Z, true, true);
        reset_debug_lines(kvl::Korvel::LINES_SCREEN, true, true);
        // What scripts drew for one frame goes before they draw again.
        Draw::instance()->age();
        Draw::instance()->set_running(true);
        // The wind blows before animation and the scripts' update.
        Wind::instance()->update(delta, _render_interface->last_camera().position);
        animation::CutScene::update_all();
        if (_script_search) _script_search->update(_render_interface->last_camera().position);
        if (_input) _input->fire_triggers();
        empty_stack(L);
        script_calls::call_global(L, "update", true, time, delta);
        empty_stack(L);
        if (_world) {
            _world->update(delta);
            if (_context._update_extensions_last) _world->second_unit_update(delta);
        }
        update_scenes();
        script_calls::call_global(L, "end_update", false, time, delta);
        empty_stack(L);
        sound_post_update();
    } else if (_frame_timer->update_due && _paused) {
        reset_debug_lines(kvl::Korvel::LINES_NORMAL, false, false);
        reset_debug_lines(kvl::Korvel::LINES_NO_Z, false, false);
        reset_debug_lines(kvl::Korvel::LINES_SCREEN, true, true);
        Draw::instance()->set_running(false);
        if (_script_search) _script_search->update(_render_interface->last_camera().position);
        if (_input) _input->fire_triggers();
        empty_stack(L);
        script_calls::call_global(L, "paused_update", true, timers.main().time(), timers.main().delta());
        empty_stack(L);
        if (_world) _world->update(0.0f);
        update_scenes();
        script_calls::call_global(L, "paused_end_update", false, time, delta);
    }
    if (_paused && _warning_expiry != 0.0f) {
        // The warning box draws while paused: its drawing ages as in a running frame.
        Draw::instance()->age();
        Draw::instance()->set_running(true);
        if (timers.wall_running().time() > _warning_expiry) _warning_expiry = 0.0f;
    }
    if (ApplicationInfo::instance()->_debug_overlay) draw_debug_overlay();

    if (_frame_timer->render_due) {
        script_calls::call_global(L, "render", true);
        empty_stack(L);
        // The threaded renderer's freezer freezes the effects with the rest.
        if (_world && !kvl::RenderStateObject::threaded_rendering()) _world->effect_manager().freeze(0);
        _render_interface->flush_pipe(true, false);
        _render_interface->apply_render_settings();
        if (_world) _world->set_rendered_cameras(_render_interface->rendered_cameras());
        // The collector works on the state while the render state is frozen;
        // no script runs meanwhile.
        kvl::collect_during_freeze(*_interpreter, *_background_collector,
                                   [this] { if (_render_state_freezer) _render_state_freezer->freeze(true); });
        kvl::GarbageCollector::instance()->main_half().clear();
        // Changes made while deleting reach the render copies this frame.
        if (_render_state_freezer) _render_state_freezer->freeze(false);
        _render_interface->render_frame();
        // The effects thread works on the next frame's effects meanwhile.
        if (_world) _world->effect_manager().begin_effects_work();
        if (_texture_cache) _texture_cache->update();
    }
    finish_screenshot();
    if (_sound_device) _sound_device->update(delta);
    if (_sound_world) _sound_world->update(delta);

    if (auto* linear = kvl::LinearFileManager::instance()) linear->update();
    if (auto* profiler = kvl::LuaRemoteDebugger::instance().profiler()) profiler->end_frame();

    if (_frame_timer->update_due) {
        kvl::VTune::instance().update();
        if (Network* network = Network::instance()) network->update();
        // Script web requests: one step of socket work each; finished ones call back.
        if (Http* http = kvl::Singleton<Http>::instance()) http->update();
        empty_stack(L);
        // Collision geometries (and accessors) whose creation reference was
        // queued lose it here, where nothing reads them.
        kvl::release_all(kvl::deferred_release_list());
        empty_stack(L);
        sync_debug_flags();
        script_calls::call_global(L, "end_frame", false, time, delta);
        empty_stack(L);
    }
    return false;
}

void Application::update_scenes() {
    // The world has its own step in the frame.
    for (auto& [name, scene] : _scenes)
        if (scene.object && !scene.object->is_a(World::TYPE_ID) && !scene.description.loading_scene)
            scene.object->update();
}

void Application::copy_window_input() {
    kvl::EngineWindow* window = _render_interface->window();
    if (!window || !window->active() || !_input) return;
    // One key a frame; the others wait for later frames.
    _input->set_text(window->take_text());
    _input->set_edit_key(window->pop_key());
    // The window's five bytes: left, middle, right, then the two extra buttons.
    _input->set_mouse(window->mouse_x(), window->mouse_y(), window->wheel(), window->button(1), window->button(2),
                      window->button(3), window->button(4), window->button(5));
}

void Application::hand_over_window_input(lua_State* L) {
    if (!_render_interface->window()) return;
    copy_window_input();
    const kvl::EngineWindow::FocusChange focus = _render_interface->take_focus_change();
    if (!focus.changed) return;
    if (focus.active) {
        script_calls::call_global(L, "activate", false, true);
        _in_focus = true;
        _render_interface->focus_gained();
    } else {
        if (_input) _input->reset_all();
        if (_in_focus) script_calls::call_global(L, "activate", false, false);
        _in_focus = false;
        _render_interface->focus_lost();
    }
}

void Application::apply_pause() {
    if (_pause_requested != _paused) {
        kvl::TimerManager& timers = *kvl::TimerManager::instance();
        if (_pause_requested) {
            timers.pausable().pause();
            timers.game_animation().pause();
        } else {
            timers.pausable().play();
            timers.game_animation().play();
        }
    }
    _paused = _pause_requested;
}

void Application::quit() {
    if (ApplicationInfo::instance()->_exit_detect) {
        kvl::log_inf << "<quit>" << std::endl;
        if (auto* console = kvl::ConsoleServer::instance()) console->update();
        // Console tools that wait for "<quit>" get time to read the last lines.
        kvl::flush_logs_and_linger();
    }
    _quit = true;
}

void Application::sync_debug_flags() {
    if (_debug_flags.size() == 0 || !_interpreter) return;
    lua_State* L = _interpreter->state();
    const int top = lua_gettop(L);
    kvl::script::push_ref(L, _global_table);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    _debug_flags.for_each([L](kvl::idstring name, bool& value) {
        lua_getfield(L, -1, name.c_str());
        if (lua_isnil(L, -1)) {
            lua_pushboolean(L, 0);
            lua_setfield(L, -3, name.c_str());
        }
        value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    });
    lua_settop(L, top);
}

void Application::warn(const std::string& text, float seconds) {
    Draw& draw = *Draw::instance();
    draw.age();
    draw.set_running(true);
    BrushPainter painter(draw.tri_drawer, seconds);
    draw_warning(painter, text);
    const float now = float(kvl::TimerManager::instance()->wall_running().time());
    _warning_expiry = std::max(_warning_expiry, now + seconds);
}

void Application::draw_debug_overlay() {
    Draw& draw = *Draw::instance();
    // The overlay's one-frame drawing would pile up in a pause.
    if (_paused) {
        draw.age();
        draw.set_running(true);
    }
    BrushPainter painter(draw.tri_drawer, 0.0f);
    const kvl::Timer& frame_clock = kvl::TimerManager::instance()->wall();
    DebugOverlay::instance().draw(painter, frame_clock.delta(), float(frame_clock.time()));
}

bool Application::fix_and_continue_allowed() const {
    const ApplicationInfo& info = *ApplicationInfo::instance();
    return _context._fix_and_continue && info._relaunch_on_crash && !info._file_access_log_done;
}

void Application::report_script_error(const std::string& text, bool from_frame) {
    {
        // One log per game, in its base folder (the user's storage, or the
        // working directory when the game keeps no user folder).
        const std::time_t now = std::time(nullptr);
        std::string entry(70, '-');
        entry.append("\n\n").append(std::asctime(std::localtime(&now))).append("\n\n").append(text);
        kvl::DiskFileSystem base(_context.user_storage_path());
        kvl::Archive crashlog = base.open("crashlog.txt", "ab", "", 0);
        if (kvl::is_valid_archive(crashlog)) crashlog.checked_write(entry.data(), static_cast<uint32_t>(entry.size()));
    }
    _continue_flag = false;
    kvl::log_err << text << std::endl;
    kvl::log_err << "Fix the bug, reload the scripts and 'continue'." << std::endl;
    error_wait(from_frame);
}

bool Application::continue_command(const std::string&, const std::string&) {
    set_continue();
    return true;
}

void Application::error_wait(bool from_frame) {
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    // The developer resumes the game from a console client once the scripts
    // are fixed; the command exists only while the game waits.
    kvl::ConsoleServer* console = kvl::ConsoleServer::instance();
    struct ContinueCommand {
        kvl::ConsoleServer* console;
        ~ContinueCommand() {
            if (console) console->remove_command("continue");
        }
    } command{console};
    if (console)
        console->add_command("continue", "resumes the game after a script error", this,
                             &Application::continue_command);
    // The loading screen halts while the developer fixes the scripts; all
    // pending render state reaches the render thread before the wait, once
    // the render thread has drawn what it was given, as in a frame.
    if (_loading_environment) _loading_environment->signal_stop(false);
    _render_interface->flush_pipe(true, false);
    if (_render_state_freezer) _render_state_freezer->freeze(true);
    while (!_continue_flag) {
        empty_stack(_interpreter ? _interpreter->state() : nullptr);
        if (auto* profiler = kvl::Profiler::instance()) profiler->next_frame(false);
        _render_interface->pump_messages();
        if (_quit || _render_interface->window_closed()) {
            _render_interface->flush_pipe(true, false);
            _continue_flag = true;
            _quit = true;
            break;
        }
        timers.update();
        if (console) console->update();
        if (from_frame) {
            _render_interface->flush_pipe(true, false);
            kvl::GarbageCollector::instance()->main_half().clear();
            _render_interface->render_frame();
        }
        // A headless wait has no vertical sync to pace it.
        platform::sleep_ms(10);
    }
    if (_loading_environment) {
        _loading_environment->set_deferred(true);
        _loading_environment->stop();
    }
}
