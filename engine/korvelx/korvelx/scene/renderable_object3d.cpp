#include "korvelx/scene/renderable_object3d.h"

#include "korvelx/render/render_state_freezer.h"

namespace kvl {

Renderable::Renderable()
    : _render_visible_view(RenderStateObject::threaded_rendering() ? &_render_visible : &_visible),
      _visibility_interface(*this) {}

Renderable::Renderable(const Renderable& other)
    : EventPublisher(other), _visible(other._visible), _render_visible(other._render_visible),
      _render_visible_view(RenderStateObject::threaded_rendering() ? &_render_visible : &_visible),
      _visibility_interface(*this) {
    // The copy starts with the same subscribers.
    for (EventSubscriber* subscriber : other.subscribers())
        add_subscriber(subscriber);
}

// The visibility part withdraws itself from the freezer as it is destroyed.
Renderable::~Renderable() = default;

void Renderable::set_visibility(bool visible) {
    if (visible != _visible) {
        _visible = visible;
        _visibility_interface.schedule_render_state(2);
    }
    publish(EVENT_VISIBILITY);
}

RenderableObject3D::RenderableObject3D(const RenderableObject3D& other)
    : ScriptReference<RenderableObject3D, Object3D>(other), Renderable(other),
      _published_version(other.world_version()) {}

bool RenderableObject3D::is_a(uint32_t id) const {
    return id == TYPE_ID || Object3D::is_a(id) || Renderable::is_a(id) || id == ScriptReferenceBase::TYPE_ID;
}

void RenderableObject3D::apply_controllers() {
    Object3D::apply_controllers();
    if (world_version() != _published_version) {
        publish(EVENT_TRANSFORM);
        _published_version = world_version();
    }
}

// The node's rows first, as every scene class has them, then visibility.
void RenderableObject3D::register_script_methods(script::ClassBinding<RenderableObject3D>& binding) {
    script::ClassBinding<Object3D> node(binding.state(), binding.table());
    Object3D::register_script_methods(node);
    register_visibility_properties(binding);
}

} // namespace kvl
