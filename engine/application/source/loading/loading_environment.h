#pragma once
// The loading screen: while the main thread switches programs and loads, the
// thread "kvlLoadingEnvironment" runs a small script program in a Lua state of
// its own, with its own camera and sound world, and every 33 ms draws its scene
// through the threaded renderer. The main thread never touches the loading
// state while the thread runs; it waits for the thread's end before freeing it.
#include "korvelx/collections/idstring.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "platform/threads/event.h"

#include "lua.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class RenderInterface;
class ApplicationViewPort;
namespace openal {
class World;
}
namespace ps3_name_collision {
class SceneManager;
}
namespace kvl {
class LuaInterpreter;
}

class LoadingEnvironment : public kvl::ScriptReference<LoadingEnvironment> {
public:
    static constexpr uint32_t TYPE_ID = 774342797;
    static constexpr const char* TYPE_NAME = "LoadingEnvironment";
    static void register_script_methods(kvl::script::ClassBinding<LoadingEnvironment>& binding);

    // What "start" asked for; its reference holds the argument in the caller's interpreter.
    struct StartRequest {
        std::string script_path;
        kvl::idstring scene_name;
        kvl::ScriptRef argument;
    };

    explicit LoadingEnvironment(RenderInterface* render_interface);
    // Stops a running environment first, then gives the viewport back.
    ~LoadingEnvironment() override;
    LoadingEnvironment(const LoadingEnvironment&) = delete;
    LoadingEnvironment& operator=(const LoadingEnvironment&) = delete;

    // Replaces any pending request; starts it at once unless starts are deferred.
    void request_start(const std::string& path, kvl::idstring scene_name, lua_State* L, int argument);
    // Starts the pending request (nothing without one). Throws on a non-threaded
    // renderer, while running, for a scene not tagged as a loading scene, for an
    // empty path, and when the loading program cannot be loaded; a failed load
    // leaves the environment idle with the sounds given back.
    void start();
    // Ends the thread and frees what start made; nothing when not running. An
    // error other than a script error that ended the thread is raised here.
    void stop();
    // Asks the thread to end and waits up to 500 ms for it (the script-error pause).
    void signal_stop(bool force);
    // From a start until "stop", also after the thread ended by itself.
    bool running() const { return _thread != kvl::INVALID_THREAD_ID; }

    ApplicationViewPort* viewport() const { return _viewport; }
    // Set: a start request waits for the next program switch.
    bool deferred() const { return _deferred; }
    void set_deferred(bool deferred) { _deferred = deferred; }
    bool start_pending() const { return _request != nullptr; }
    openal::World* sound_world() const { return _sound_world.get(); }
    kvl::LuaInterpreter* lua() const { return _lua.get(); }

private:
    // The block that holds the stop word alone.
    struct alignas(32) StopWord {
        std::atomic<uint32_t> word{0};
    };

    static uint32_t thread_main(void* self);
    void run_thread();
    // One pass on the loading thread.
    void update();
    // Steps 9 to 11 of a start: the loading state with its globals, "arg" and the program.
    void make_loading_state(const StartRequest& request);
    // Undoes the sound world of a start that failed and returns its voices.
    void give_sounds_back();
    bool stop_requested() const;
    // Waits until the thread has ended, whether or not signal_stop already saw its end.
    void wait_for_thread_end(kvl::ThreadId thread);

    RenderInterface* _render_interface;
    std::unique_ptr<platform::Event> _shutdown_event;
    std::unique_ptr<StopWord> _stop;
    kvl::ThreadId _thread = kvl::INVALID_THREAD_ID;
    std::unique_ptr<kvl::LuaInterpreter> _lua;
    ApplicationViewPort* _viewport = nullptr;
    kvl::idstring _scene_name;
    ps3_name_collision::SceneManager* _scene = nullptr;
    std::unique_ptr<openal::World> _sound_world;
    kvl::Object3D _root;
    kvl::Camera _camera;
    kvl::Stopwatch _stopwatch;
    int64_t _last_time = 0;
    float _total_time = 0.0f;
    std::unique_ptr<StartRequest> _request;
    bool _deferred = true;
    // Set by the thread as it ends, before it signals the event.
    std::atomic<bool> _thread_ended{false};
    // What ended the thread when it was no script error; raised by stop.
    std::exception_ptr _thread_error;
};
