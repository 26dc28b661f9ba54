#pragma once
// RenderableObject3D: the scene node that can be drawn. It adds a visibility
// flag that the render thread reads through a render copy, and it publishes
// events to whoever culls or sorts it: 0 visibility set, 1 moved, 2 bounds
// changed (models publish that one). Models, line objects and instance
// groups derive from it and supply render.
#include "korvelx/objects/event_publisher.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>

namespace culling_manager {
class LightList;
}

namespace kvl {

class LightSorter;
class RenderDevice;

class Renderable : public EventPublisher {
public:
    static constexpr uint32_t TYPE_ID = 0x22E21827;

    // The visibility's render-state part: flag 2 copies the live flag into
    // the render copy.
    class VisibilityInterface : public RenderStateObject {
    public:
        explicit VisibilityInterface(Renderable& owner) : _owner(&owner) {}
        void freeze(uint32_t flags) override {
            if (flags & 2)
                _owner->_render_visible = _owner->_visible;
        }

    private:
        Renderable* _owner;
    };

    Renderable();
    // The copy keeps the source's subscribers and its visibility.
    Renderable(const Renderable& other);
    Renderable& operator=(const Renderable&) = delete;
    ~Renderable() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || EventPublisher::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Submits the object's atoms; each drawable class supplies it.
    virtual void render(RenderDevice& device) { (void)device; }

    // Stores a changed value for the render copy; publishes event 0 always.
    void set_visibility(bool visible);
    bool visibility() const { return _visible; }
    // What the render thread reads: the render copy under threaded rendering
    // (as chosen at construction), else the live flag.
    bool render_visibility() const { return *_render_visible_view; }
    VisibilityInterface& visibility_interface() { return _visibility_interface; }

private:
    bool _visible = true;
    bool _render_visible = true;
    const bool* _render_visible_view;
    VisibilityInterface _visibility_interface;
};

class RenderableObject3D : public ScriptReference<RenderableObject3D, Object3D>, public Renderable {
public:
    static constexpr uint32_t TYPE_ID = 0x3A6E0F0D;
    static constexpr const char* TYPE_NAME = "RenderableObject3D";

    RenderableObject3D() = default;
    // The node copy with the source's subscribers; the moved event counts
    // from the source's version; no light sorter.
    RenderableObject3D(const RenderableObject3D& other);
    RenderableObject3D& operator=(const RenderableObject3D&) = delete;

    bool is_a(uint32_t id) const override;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_script_class(uint32_t id) const override { return id == TYPE_ID; }

    PersistentObject* clone() override { return new RenderableObject3D(*this); }
    // The node's controllers, then event 1 when the world version moved since
    // the last one published.
    void apply_controllers() override;
    virtual void set_light_sorter(LightSorter* sorter) { _light_sorter = sorter; }
    LightSorter* light_sorter() const { return _light_sorter; }
    // The lights that reach the object, written by its culling group's
    // manager and read when the object is drawn; not owned. A copy has none.
    virtual void set_light_list(culling_manager::LightList* list) { _light_list = list; }
    culling_manager::LightList* light_list() const { return _light_list; }
    uint32_t published_version() const { return _published_version; }
    // The node's visibility is the renderable's.
    bool visibility() const override { return Renderable::visibility(); }
    void set_visibility(bool visible) override { Renderable::set_visibility(visible); }

    // The visibility property and its writer, for this class and the
    // script classes of derived ones.
    template <class T>
    static void register_visibility_properties(script::ClassBinding<T>& binding) {
        binding.template property<&Renderable::visibility>("visibility");
        binding.template property_writer<&Renderable::set_visibility>("set_visibility");
    }
    static void register_script_methods(script::ClassBinding<RenderableObject3D>& binding);

private:
    uint32_t _published_version = 0;
    LightSorter* _light_sorter = nullptr;
    culling_manager::LightList* _light_list = nullptr;
};

} // namespace kvl
