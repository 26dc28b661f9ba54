// The viewports scripts make, and the layer setups' clear colours.
#include "render_interface.h"

#include "application_viewport.h"
#include "layer_manager.h"
#include "scene_viewport.h"
#include "world_viewport.h"
#include "world/world.h"

#include "korvelx/utility/log.h"

#include <algorithm>

ApplicationViewPort* RenderInterface::create_viewport(int type, float x, float y, float width, float height) {
    if (type == 0) {
        World* world = World::instance();
        if (!world) {
            kvl::log_err << "[RenderInterface::create_viewport] No world to view" << std::endl;
            return nullptr;
        }
        _viewports.push_back(std::make_unique<WorldViewPort>(*world, x, y, width, height));
        return _viewports.back().get();
    }
    if (type != 1) {
        kvl::log_err << "[RenderInterface::create_viewport] Unknown type: " << type << std::endl;
        return nullptr;
    }
    _viewports.push_back(std::make_unique<SceneViewPort>(x, y, width, height));
    return _viewports.back().get();
}

void RenderInterface::destroy_viewport(ApplicationViewPort* viewport) {
    const auto found = std::find_if(_viewports.begin(), _viewports.end(),
                                    [viewport](const auto& owned) { return owned.get() == viewport; });
    if (found == _viewports.end()) return;
    // A request of this frame must not draw through a deleted viewport.
    std::erase_if(_render_list, [viewport](const RenderRequest& request) {
        return request.viewport == viewport ||
               std::any_of(request.more.begin(), request.more.end(),
                           [viewport](const RenderRequest& more) { return more.viewport == viewport; });
    });
    if (_viewport_updates > 0)
        _retired_viewports.push_back(std::move(*found));
    _viewports.erase(found);
}

void RenderInterface::destroy_all_viewports() {
    _render_list.clear();
    if (_viewport_updates > 0)
        for (auto& viewport : _viewports) _retired_viewports.push_back(std::move(viewport));
    _viewports.clear();
}

bool RenderInterface::update_viewport(ApplicationViewPort& viewport, int32_t frame) {
    struct Updating {
        RenderInterface& owner;
        explicit Updating(RenderInterface& o) : owner(o) { ++owner._viewport_updates; }
        ~Updating() {
            if (--owner._viewport_updates == 0) owner._retired_viewports.clear();
        }
    };
    {
        const Updating updating(*this);
        viewport.update(frame);
    }
    return owns_viewport(&viewport);
}

bool RenderInterface::owns_viewport(const ApplicationViewPort* viewport) const {
    return std::any_of(_viewports.begin(), _viewports.end(),
                       [viewport](const auto& owned) { return owned.get() == viewport; });
}

void RenderInterface::set_clear_color(kvl::idstring layer_config, float r, float g, float b, float a) {
    if (_layer_manager) _layer_manager->set_clear_color(layer_config, {r, g, b, a});
}
