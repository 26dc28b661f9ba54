#include "loading/loading_environment.h"

#include "application/application.h"
#include "application/script_calls.h"
#include "context/compiled_file_path.h"
#include "context/localizer.h"
#include "gui/gui.h"
#include "input/input.h"
#include "loading/loading_state.h"
#include "render/application_viewport.h"
#include "render/render_interface.h"
#include "render/threaded_render_interface.h"
#include "scene/scene_manager.h"

#include "openal/device/device.h"
#include "openal/world/world.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/deferred_delete.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "platform/threads/thread.h"

namespace {

constexpr const char* loading_source = "loading_environment";
// Every free voice of the device.
constexpr int32_t all_voices = 2147483647;

namespace loading_stubs {

LoadingEnvironment& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<LoadingEnvironment>(L, method);
}

int start(lua_State* L) {
    LoadingEnvironment& environment = self(L, "start");
    const std::string path = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const kvl::idstring scene = lua_type(L, 3) == LUA_TSTRING
                                    ? kvl::script::name_argument(L, 3, "LoadingEnvironment:start", "scene")
                                    : kvl::idstring();
    environment.request_start(path, scene, L, 4);
    return 0;
}

int stop(lua_State* L) {
    self(L, "stop").stop();
    return 0;
}

int running(lua_State* L) {
    lua_pushboolean(L, self(L, "running").running());
    return 1;
}

int viewport(lua_State* L) {
    if (ApplicationViewPort* viewport = self(L, "viewport").viewport())
        viewport->push(L);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace loading_stubs
} // namespace

void LoadingEnvironment::register_script_methods(kvl::script::ClassBinding<LoadingEnvironment>& binding) {
    binding.function("start", kvl::lua_guarded<loading_stubs::start>);
    binding.function("stop", kvl::lua_guarded<loading_stubs::stop>);
    binding.function("running", kvl::lua_guarded<loading_stubs::running>);
    binding.function("viewport", kvl::lua_guarded<loading_stubs::viewport>);
}

LoadingEnvironment::LoadingEnvironment(RenderInterface* render_interface)
    : _render_interface(render_interface), _stop(std::make_unique<StopWord>()) {
    _viewport = _render_interface->create_viewport(1, 0.0f, 0.0f, 1.0f, 1.0f);
}

LoadingEnvironment::~LoadingEnvironment() {
    // The application stops it before it goes; an environment left running
    // is stopped here rather than left with a thread reading freed members.
    if (running()) {
        kvl::log_err << "[LoadingEnvironment] Destroyed while running; stopping it" << std::endl;
        try {
            stop();
        } catch (const std::exception& error) {
            kvl::log_err << error.what() << std::endl;
        }
    }
    if (_viewport) _render_interface->destroy_viewport(_viewport);
}

void LoadingEnvironment::request_start(const std::string& path, kvl::idstring scene_name, lua_State* L,
                                       int argument) {
    auto request = std::make_unique<StartRequest>();
    request->script_path = path;
    request->scene_name = scene_name;
    if (lua_gettop(L) >= argument) request->argument = kvl::ScriptRef(L, argument);
    _request = std::move(request);
    if (!_deferred) start();
}

void LoadingEnvironment::start() {
    if (!_request) return;
    if (!dynamic_cast<ThreadedRenderInterface*>(_render_interface))
        kvl::throw_check_failure(loading_source, __LINE__, "kvl::RenderingEnvironment::get().threaded_renderer()",
                                 "[LoadingEnvironment] Not allowed to start LoadingEnvironment with a non-threaded "
                                 "renderer. ");
    if (_shutdown_event)
        kvl::throw_check_failure(loading_source, __LINE__, "!_shutdown_event", "LoadingEnvironment already running!");
    Application& application = *Application::instance();
    const auto& scenes = application.scenes();
    if (auto it = scenes.find(_request->scene_name); it != scenes.end()) {
        if (!it->second.description.loading_scene)
            kvl::throw_check_failure(loading_source, __LINE__, "scenes[_scene_name].loading_scene",
                                     "Scene used in LoadingEnvironment has to be tagged as a loading scene.");
    }
    // Past these checks the request is spent, whether the start succeeds or not:
    // a request that cannot load would fail again at every program switch.
    const std::unique_ptr<StartRequest> request = std::move(_request);
    // The compiled name replaces the path's last character: an empty path names nothing.
    if (request->script_path.empty()) throw kvl::ErrorWithCStack("[LoadingEnvironment] No loading script given");
    _scene_name = request->scene_name;
    if (auto it = scenes.find(_scene_name); it != scenes.end()) _scene = it->second.object;
    if (_viewport) _viewport->set_camera(&_camera);
    _stopwatch.now(&_last_time);
    _total_time = 0.0f;

    if (openal::Device* device = application.sound_device()) {
        _sound_world = std::make_unique<openal::World>(device, nullptr);
        if (openal::World* main_world = application.sound_world()) main_world->release_voices();
        _sound_world->take_voices(all_voices);
        _sound_world->listen_only_to(&_root);
    }
    kvl::FileRequestManager::instance()->flush();

    try {
        make_loading_state(*request);
    } catch (...) {
        _lua.reset();
        give_sounds_back();
        _scene = nullptr;
        throw;
    }

    _shutdown_event = std::make_unique<platform::Event>(false, false);
    _stop->word.store(0, std::memory_order_release);
    _thread_ended.store(false, std::memory_order_release);
    _thread_error = nullptr;
    _render_interface->flush_pipe(false, false);
    if (auto* freezer = kvl::RenderStateFreezer::instance()) freezer->freeze(false);

    _thread = kvl::ThreadManager::instance()->create_thread("kvlLoadingEnvironment", &LoadingEnvironment::thread_main,
                                                            this, kvl::THREAD_PRIORITY_NORMAL, 0);
    if (_thread == kvl::INVALID_THREAD_ID) {
        _shutdown_event.reset();
        _lua.reset();
        give_sounds_back();
        _scene = nullptr;
        throw kvl::ErrorWithCStack("[LoadingEnvironment] Cannot start the loading thread");
    }
}

void LoadingEnvironment::make_loading_state(const StartRequest& request) {
    Application& application = *Application::instance();
    // Classes registered later stay out; the state is nobody's current one.
    // Its references belong to the loading thread from the start, so releases
    // made here wait for the thread's first pass.
    _lua = std::make_unique<kvl::LuaInterpreter>(kvl::LOADING_THREAD, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = _lua->state();
    loading::LoadingObjects objects;
    objects.scene = _scene;
    objects.viewport = _viewport;
    objects.input = application.input();
    objects.sound = _sound_world.get();
    objects.localizer = Localizer::instance();
    loading::register_loading_globals(L, objects);

    if (!request.argument.empty() && request.argument.can_deref()) {
        kvl::LuaInterpreter* source =
            kvl::LuaInterpreter::find_live(request.argument.main_thread(), request.argument.version());
        if (source) {
            lua_State* from = source->state();
            const int top = lua_gettop(from);
            request.argument.deref(from);
            source->transfer(*_lua, true);
            lua_settop(from, top);
            lua_setglobal(L, "arg");
        }
    }
    _lua->load_file(kvl::compiled_file_path(request.script_path, 0));
    lua_settop(L, 0);
}

void LoadingEnvironment::give_sounds_back() {
    if (_sound_world) {
        _sound_world->release_voices();
        _sound_world.reset();
    }
    if (Application* application = Application::instance())
        if (openal::World* main_world = application->sound_world()) main_world->take_voices(all_voices);
}

bool LoadingEnvironment::stop_requested() const {
    uint32_t expected = 0;
    _stop->word.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    return (expected & 0xFF) != 0;
}

uint32_t LoadingEnvironment::thread_main(void* self) {
    static_cast<LoadingEnvironment*>(self)->run_thread();
    return 0;
}

void LoadingEnvironment::run_thread() {
    kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
    kvl::LuaInterpreter::set_loading_interpreter(_lua.get());
    lua_State* L = _lua->state();
    bool attached = false;
    // A script error has been reported and ends the screen quietly; anything
    // else is handed to the main thread, which raises it in stop.
    try {
        kvl::LuaRemoteDebugger::instance().attach(L);
        attached = true;
        script_calls::call_global(L, "init", true);
        while (!stop_requested()) {
            update();
            platform::sleep_ms(33);
        }
    } catch (const kvl::LuaError& error) {
        kvl::log_err << error.what() << std::endl;
    } catch (...) {
        _thread_error = std::current_exception();
    }
    try {
        _render_interface->flush_pipe(false, false);
        kvl::GarbageCollector::instance()->loading_half().clear();
    } catch (...) {
        if (!_thread_error) _thread_error = std::current_exception();
    }
    kvl::LuaInterpreter::set_loading_interpreter(nullptr);
    if (attached) kvl::LuaRemoteDebugger::instance().detach();
    kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    _thread_ended.store(true, std::memory_order_release);
    _shutdown_event->set();
}

void LoadingEnvironment::update() {
    Application& application = *Application::instance();
    lua_State* L = _lua->state();
    int64_t now = 0;
    _stopwatch.now(&now);
    const float dt = static_cast<float>(_stopwatch.seconds_between(now, _last_time));
    _last_time = now;
    _total_time += dt;

    lua_settop(L, 0);
    _lua->update();
    application.copy_window_input();
    _render_interface->pump_window_messages();
    if (openal::Device* device = application.sound_device()) device->set_muted(!application.in_focus());
    // The device controllers only: the main thread's program may change the
    // virtual controllers and triggers while the level loads.
    if (Input* input = application.input()) input->update_real_controllers();

    script_calls::call_global(L, "update", true, _total_time, dt);

    if (_scene) _scene->update();
    if (_sound_world) _sound_world->update(dt);
    if (openal::Device* device = application.sound_device()) device->update(dt);

    // The scene viewport takes its director's camera as it updates, which is
    // none here: the environment's camera is given back before each frame.
    if (_viewport && application.scenes().count(_scene_name)) {
        if (!_viewport->camera()) _viewport->set_camera(&_camera);
        const int top = lua_gettop(L);
        lua_pushstring(L, _scene_name.c_str());
        _viewport->push(L);
        _render_interface->render(L, top + 1, top + 2);
        lua_settop(L, top);
    }
    _render_interface->flush_pipe(true, false);
    kvl::GarbageCollector::instance()->loading_half().clear();
    // The main thread's device work (lightmaps, bakes while a level loads)
    // waits for the render thread and freezes its own render state under the
    // pipe: the loading frame's freeze and post do not come between.
    PipeHold hold(_render_interface);
    if (auto* freezer = kvl::RenderStateFreezer::instance()) freezer->freeze_loading_thread();
    _render_interface->render_frame();
}

void LoadingEnvironment::wait_for_thread_end(kvl::ThreadId thread) {
    if (!_thread_ended.load(std::memory_order_acquire)) _shutdown_event->wait();
    // The thread still leaves after its signal: it is gone once the manager forgets it.
    kvl::ThreadManager* threads = kvl::ThreadManager::instance();
    for (;;) {
        {
            platform::ScopedLock hold(threads->lock());
            if (!threads->find_thread(thread)) return;
        }
        platform::sleep_ms(1);
    }
}

void LoadingEnvironment::signal_stop(bool force) {
    if (!running() && !force) return;
    _stop->word.exchange(1, std::memory_order_acq_rel);
    if (_shutdown_event) _shutdown_event->wait(500);
}

void LoadingEnvironment::stop() {
    if (!running()) return;
    const kvl::ThreadId thread = _thread;
    _thread = kvl::INVALID_THREAD_ID;
    _stop->word.exchange(1, std::memory_order_acq_rel);
    wait_for_thread_end(thread);
    // Frozen only between the render thread's frames, as the frame loop does:
    // until the loading thread has ended it updates the loading scene, and
    // until the pipe is drained the render thread may still draw it, both
    // from the state the freeze copies (the scene's culling light boxes).
    _render_interface->flush_pipe(false, false);
    if (auto* freezer = kvl::RenderStateFreezer::instance()) freezer->freeze(true);
    if (_scene)
        if (gui::Gui* gui = _scene->gui()) gui->update();
    _shutdown_event.reset();
    _lua.reset();
    _scene = nullptr;
    give_sounds_back();
    if (std::exception_ptr error = std::exchange(_thread_error, nullptr)) std::rethrow_exception(error);
}
