#include "camera/director.h"

#include "camera/camera_database.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"

void CameraBlend::advance(float dt) {
    if (duration == 0.0f)
        return;
    elapsed += dt;
    if (elapsed >= duration) {
        weight = start_weight = target_weight;
        duration = elapsed = 0.0f;
        return;
    }
    const float x = elapsed / duration;
    weight = (1.0f - x) * start_weight + x * target_weight;
}

Director::~Director() {
    release_camera();
}

CameraController* Director::make_camera(kvl::Camera* camera, kvl::idstring name) {
    CameraController* made = camera_database().create(name, CameraCreationRecord{this, camera});
    _made_cameras.emplace_back(made);
    return made;
}

void Director::switch_to(CameraController* controller) {
    if (_current) {
        _current->deactivate();
        _binding.write(_current->_cv);
    }
    _current = controller;
    _binding.bind(controller->_camera.get());
    controller->_cv = _binding.read();
    controller->activate();
}

void Director::set_camera(CameraController* controller) {
    switch_to(controller);
    _blends.clear();
    CameraBlend only;
    only.weight = only.start_weight = only.target_weight = 1.0f;
    only.controller = controller;
    _blends.push_back(only);
}

void Director::transition_to_camera(CameraController* controller, float duration) {
    switch_to(controller);
    bool found = false;
    for (CameraBlend& blend : _blends) {
        const bool incoming = blend.controller == controller;
        found = found || incoming;
        const float target = incoming ? 1.0f : 0.0f;
        // A fade already heading there keeps going unless this one is faster.
        if (blend.target_weight == target && duration > blend.duration - blend.elapsed)
            continue;
        blend.start_weight = blend.weight;
        blend.target_weight = target;
        blend.duration = duration;
        blend.elapsed = 0.0f;
        if (duration == 0.0f)
            blend.weight = blend.start_weight = target;
    }
    if (found)
        return;
    CameraBlend added;
    added.duration = duration;
    added.target_weight = 1.0f;
    added.controller = controller;
    if (duration == 0.0f)
        added.weight = added.start_weight = 1.0f;
    _blends.push_back(added);
}

void Director::release_camera() {
    _current = nullptr;
    _blends.clear();
    _binding.release();
}

void Director::position_as(kvl::Camera* camera) {
    if (!_current)
        return;
    CameraBinding temporary;
    temporary.bind(camera);
    _current->_cv = temporary.read();
}

void Director::cut() {
    if (_current)
        _current->cut();
}

void Director::input(float x, float y, bool flag) {
    if (!_current)
        return;
    _current->input(x, y, flag);
    if (!_current->uses_last_angle())
        return;
    for (CameraBlend& blend : _blends)
        blend.controller->input(x, y, flag);
}

void Director::set_update_callback(lua_State* L, int index) {
    _update_callback.release();
    // Anything but a function would be called every frame and fail: it
    // clears the callback instead.
    if (lua_isfunction(L, index))
        _update_callback = kvl::ScriptCallback(kvl::ScriptRef(L, index));
}

void Director::run_update_callback(CameraVectors& view) {
    const kvl::ScriptRef& function = _update_callback.function();
    if (function.empty() || !function.can_deref())
        return;
    _callback_vectors = view;
    lua_State* L = function.state();
    kvl::script::with_stack_restored(L, [&] {
        lua_checkstack(L, 6);
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        const int reporter = lua_gettop(L);
        function.deref(L);
        kvl::script::push_vector3(L, view.camera);
        kvl::script::push_vector3(L, view.target);
        kvl::script::push_vector3(L, view.up);
        kvl::script::State(L).call(reporter, lua_gettop(L));
    });
    view = _callback_vectors;
}

void Director::update() {
    kvl::Timer* timer = _current ? _current->timer() : nullptr;
    const float dt = timer ? timer->delta() : kvl::TimerManager::instance()->main().delta();
    if (dt == 0.0f)
        return;
    float accumulated = 0.0f;
    CameraVectors view;
    for (size_t i = 0; i < _blends.size();) {
        CameraBlend& blend = _blends[i];
        blend.advance(dt);
        if (blend.target_weight == 0.0f && blend.weight == 0.0f) {
            _blends.erase(_blends.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        blend.controller->update();
        const float w = blend.weight;
        if (accumulated == 0.0f)
            view = blend.controller->_cv;
        else
            view = director_view::interpolate(view, blend.controller->_cv, w / (w + accumulated), blend.look_turn,
                                              blend.up_turn);
        accumulated += w;
        ++i;
    }
    if (_blends.empty())
        return;
    run_update_callback(view);
    view = director_view::apply_shake(view, _shaker.mix());
    _binding.write(view);
}
