#include "loading/old_loading_environment.h"

#include "gui/gui_workspace.h"
#include "render/layer_manager.h"
#include "render/render_interface.h"

#include "korvelx/render/render_device.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/stopwatch.h"
#include "platform/threads/thread.h"

#include <cmath>
#include <string>

namespace {

// One list of frames from the table at index: its array part, 1 to its length;
// an element that is no live workspace enters as none.
std::vector<gui::Workspace*> workspace_list(lua_State* L, int index) {
    std::vector<gui::Workspace*> list;
    if (!lua_istable(L, index)) return list;
    const int count = static_cast<int>(lua_objlen(L, index));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        list.push_back(kvl::script::reference_cast<gui::Workspace>(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return list;
}

float finite_number(lua_State* L, int index, const char* what) {
    const double value = lua_tonumber(L, index);
    if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
        throw kvl::LuaRuntimeError(std::string("[OldLoadingEnvironment] start: the ") + what + " is not finite");
    return static_cast<float>(value);
}

namespace old_loading_stubs {

OldLoadingEnvironment& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<OldLoadingEnvironment>(L, method);
}

int start(lua_State* L) {
    self(L, "start").start(L, 2, lua_gettop(L));
    return 0;
}

int stop(lua_State* L) {
    OldLoadingEnvironment& environment = self(L, "stop");
    environment.stop();
    const auto [frame, list] = environment.position();
    lua_pushinteger(L, static_cast<lua_Integer>(frame));
    lua_pushinteger(L, static_cast<lua_Integer>(list));
    return 2;
}

} // namespace old_loading_stubs
} // namespace

void OldLoadingEnvironment::register_script_methods(kvl::script::ClassBinding<OldLoadingEnvironment>& binding) {
    binding.function("start", kvl::lua_guarded<old_loading_stubs::start>);
    binding.function("stop", kvl::lua_guarded<old_loading_stubs::stop>);
}

OldLoadingEnvironment::OldLoadingEnvironment(RenderInterface* render_interface)
    : _stop(std::make_unique<StopWord>()), _render_interface(render_interface),
      _camera(std::make_unique<kvl::Camera>()) {}

OldLoadingEnvironment::~OldLoadingEnvironment() {
    if (running()) {
        kvl::log_err << "[OldLoadingEnvironment] Destroyed while running; stopping it" << std::endl;
        stop();
    }
}

void OldLoadingEnvironment::start(lua_State* L, int first, int last) {
    // A second thread would step the same counters and never be ended.
    if (running()) stop();
    _lists.clear();
    _render_interface->set_loading(true);
    const int count = last - first + 1;
    if (count == 2) {
        _lists.push_back(workspace_list(L, first));
        _frame_period = finite_number(L, first + 1, "frame time") * 0.001f;
        _list_period = 10.0f;
    } else if (count == 3) {
        if (lua_istable(L, first)) {
            const int lists = static_cast<int>(lua_objlen(L, first));
            for (int i = 1; i <= lists; ++i) {
                lua_rawgeti(L, first, i);
                _lists.push_back(workspace_list(L, lua_gettop(L)));
                lua_pop(L, 1);
            }
        }
        _frame_period = finite_number(L, first + 1, "frame time") * 0.001f;
        _list_period = finite_number(L, first + 2, "list time");
    }
    {
        // Every frame up to date once, its render state applied at once.
        const kvl::ImmediateFreezeScope immediate;
        for (const auto& list : _lists)
            for (gui::Workspace* workspace : list)
                if (workspace) workspace->update();
    }
    _list_counter.store(0, std::memory_order_relaxed);
    _frame_counter.store(0, std::memory_order_relaxed);
    _end_event = std::make_unique<platform::Event>(false, false);
    _stop->word.store(0, std::memory_order_release);
    _thread = kvl::ThreadManager::instance()->create_thread("kvlLoadingEnvironment", &OldLoadingEnvironment::thread_main,
                                                            this, kvl::THREAD_PRIORITY_NORMAL, 0);
    if (_thread == kvl::INVALID_THREAD_ID) {
        _end_event.reset();
        _render_interface->set_loading(false);
        throw kvl::ErrorWithCStack("[OldLoadingEnvironment] Cannot start the loading thread");
    }
}

void OldLoadingEnvironment::stop() {
    if (!running()) return;
    const kvl::ThreadId thread = _thread;
    _thread = kvl::INVALID_THREAD_ID;
    _stop->word.exchange(1, std::memory_order_acq_rel);
    _end_event->wait();
    _end_event.reset();
    // The thread still leaves after its signal: it is gone once the manager forgets it.
    kvl::ThreadManager* threads = kvl::ThreadManager::instance();
    for (;;) {
        {
            platform::ScopedLock hold(threads->lock());
            if (!threads->find_thread(thread)) break;
        }
        platform::sleep_ms(1);
    }
    // Lowering the flag drains the render thread: no frame draws after this.
    _render_interface->set_loading(false);
}

std::pair<uint32_t, uint32_t> OldLoadingEnvironment::position() const {
    if (_lists.empty()) return {0, 0};
    const uint32_t list = _list_counter.load(std::memory_order_acquire) % static_cast<uint32_t>(_lists.size());
    const auto& frames = _lists[list];
    if (frames.empty()) return {0, 0};
    return {_frame_counter.load(std::memory_order_acquire) % static_cast<uint32_t>(frames.size()), list};
}

gui::Workspace* OldLoadingEnvironment::current_workspace() const {
    if (_lists.empty()) return nullptr;
    const auto [frame, list] = position();
    const auto& frames = _lists[list];
    return frames.empty() ? nullptr : frames[frame];
}

bool OldLoadingEnvironment::stop_requested() const {
    uint32_t expected = 0;
    _stop->word.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    return (expected & 0xFF) != 0;
}

uint32_t OldLoadingEnvironment::thread_main(void* self) {
    static_cast<OldLoadingEnvironment*>(self)->run_thread();
    return 0;
}

void OldLoadingEnvironment::run_thread() {
    kvl::log_inf << "[OldLoadingEnvironment] Starting callback." << std::endl;
    const kvl::Stopwatch stopwatch;
    int64_t last = 0;
    stopwatch.now(&last);
    float frame_timer = 0.0f;
    float list_timer = 0.0f;
    while (!stop_requested()) {
        int64_t now = 0;
        stopwatch.now(&now);
        const float dt = static_cast<float>(stopwatch.seconds_between(now, last));
        last = now;
        frame_timer += dt;
        list_timer += dt;
        // The list timer is looked at only on frame steps; one step per pass.
        if (frame_timer > _frame_period) {
            _frame_counter.fetch_add(1, std::memory_order_acq_rel);
            frame_timer -= _frame_period;
            if (list_timer > _list_period) {
                _list_counter.fetch_add(1, std::memory_order_acq_rel);
                list_timer -= _list_period;
            }
            _render_interface->run_on_render_thread(&OldLoadingEnvironment::draw_frame, this);
        }
        platform::sleep_ms(16);
    }
    kvl::log_inf << "[LoadingEnvironment] Thread stopped. " << std::endl;
    _end_event->set();
}

void OldLoadingEnvironment::draw_frame(void* self) { static_cast<OldLoadingEnvironment*>(self)->draw(); }

void OldLoadingEnvironment::draw() {
    if (stop_requested()) return;
    gui::Workspace* workspace = current_workspace();
    kvl::RenderDevice* device = _render_interface->device();
    // Nothing to show (no list, an empty one, an entry that is no workspace): no frame.
    if (!workspace || !device) return;
    kvl::RenderingEnvironment& environment = _render_interface->environment();
    kvl::RenderingEnvironmentState saved;
    saved.capture(environment);
    environment.camera = _camera.get();
    LayerManager* layers = _render_interface->layer_manager();
    if (layers) layers->activate_layer_config(kvl::idstring("loading_environment"));
    device->set_viewport(kvl::RelativeViewport{0.0f, 0.0f, 1.0f, 1.0f});
    // Null at target 0 and for the depth buffer: the frame's own buffers.
    device->set_render_target(0, nullptr);
    device->set_depth_buffer(nullptr);
    device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    environment.color_target = nullptr;
    device->begin_scene();
    workspace->render(*device);
    device->render_layers();
    device->present();
    if (layers) layers->pop_layer_config();
    saved.apply(environment);
}
