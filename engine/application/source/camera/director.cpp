#include "camera/director.h"

#include "camera/camera_database.h"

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

void Director::release_camera() {
    _current = nullptr;
    _blends.clear();
    _binding.release();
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
        // Cuts keep one camera in the list, whose weight does not matter.
        if (accumulated == 0.0f)
            view = blend.controller->_cv;
        accumulated += blend.weight;
        ++i;
    }
    if (_blends.empty())
        return;
    _binding.write(view);
}
