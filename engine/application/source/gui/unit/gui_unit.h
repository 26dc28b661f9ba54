#pragma once
// gui::GuiUnit: a game unit shown inside a gui object's rectangle. It spawns
// the unit in the World, hangs the unit's topmost object under an anchor
// node of its own and, every frame, stretches the unit's box over the
// rectangle in the workspace's space. On screen and billboard workspaces
// the unit's atoms take the workspace's view and projection through patched
// parameter sources, so the unit draws as part of the flat gui.
//
// Detached (the default), the unit leaves the unit manager: the gui unit
// updates and draws it. Attached, the World updates and draws it; the gui
// unit only places it and follows the object's visibility.
#include "gui/gui_object.h"
#include "world/unit.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/rtti.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <vector>

namespace kvl_gui {
class EmptyWorkspaceObject;
}

namespace gui {

class GuiUnit : public kvl::ScriptReference<GuiUnit, Object>, public kvl::RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x976BBCA6;
    static constexpr const char* TYPE_NAME = "GuiUnit";
    static void register_script_methods(kvl::script::ClassBinding<GuiUnit>& binding);

    // Stands in for a unit atom's own source: the atom keeps its world
    // matrix, lights and textures, and takes the placeholder's view and
    // projection.
    class PatchedShaderParameterSource : public kvl::ShaderParameterSource,
                                         public kvl::TransformSP,
                                         public kvl::RTTI {
    public:
        static constexpr uint32_t TYPE_ID = 0x1137DA2C;

        PatchedShaderParameterSource(kvl::ShaderParameterSource* original,
                                     kvl_gui::EmptyWorkspaceObject* placeholder);

        uint32_t type_id() const override { return TYPE_ID; }
        bool is_a(uint32_t id) const override { return id == TYPE_ID; }

        kvl::RasterizerSP* rasterizer_source() override { return _original->rasterizer_source(); }
        kvl::TransformSP* transform_source() override { return this; }
        kvl::LightSP* light_source() override { return _original->light_source(); }
        kvl::MatrixBlendingSP* matrix_blending_source() override { return _original->matrix_blending_source(); }
        void* reserved_source_a() override { return _original->reserved_source_a(); }
        void* reserved_source_b() override { return _original->reserved_source_b(); }
        kvl::Texture* texture(uint32_t channel) override { return _original->texture(channel); }
        kvl::CustomSP* custom_source() override { return _original->custom_source(); }
        kvl::BoundingVolumeSP* bounding_volume_source() override { return _original->bounding_volume_source(); }
        kvl::Material* material() override { return _original->material(); }
        kvl::InstanceSP* instance_source() override { return _original->instance_source(); }

        const kvl::Matrix4& world() override;
        const kvl::Matrix4& view() override;
        const kvl::Matrix4& projection() override;

        kvl::ShaderParameterSource* original() const { return _original; }

    private:
        kvl::ShaderParameterSource* _original;
        // The placeholder's part-0 parameters, made here on the main thread.
        kvl::TransformSP* _workspace_transforms;
    };

    explicit GuiUnit(Object* parent);
    ~GuiUnit() override;

    // "rotation" (degrees), "unit_name" and "detached" after the common keys.
    void configure(lua_State* L, int table) override;
    void set_world_shape(float x, float y, float width, float height) override;
    void set_world_layer(int32_t layer) override;
    void render(kvl::RenderDevice& device) override;
    // With threaded rendering: spawns when needed, then hands the unit to drawing.
    void freeze(uint32_t flags) override;

    // Once a frame, from the workspace's update: spawn when shown, then show
    // or hide the unit and fit it into the rectangle.
    void update();

    // The unit, spawned first when there is none; a type the World cannot
    // spawn raises.
    Unit* unit();
    // Width over height of the unit's box; 0 without a unit or for a box
    // flat along y.
    float aspect();

    // Radians.
    float rotation() const { return _rotation; }
    void set_rotation(float radians) { _rotation = radians; }
    kvl::idstring unit_name() const { return _unit_name; }
    void set_unit_name(kvl::idstring name);
    bool detached() const { return _detached; }
    void set_detached(bool detached);

    // The unit without spawning; null when there is none.
    Unit* live_unit() const { return _unit.get(); }
    const kvl::Object3D& anchor() const { return _anchor; }
    kvl_gui::EmptyWorkspaceObject& placeholder() const { return *_placeholder; }
    const std::vector<PatchedShaderParameterSource*>& patched_sources() const { return _patched_sources; }

    // The local transform that stretches the box [minimum, maximum] over the
    // rectangle (x, y, width, height) of a workspace whose world matrix is
    // workspace, turned by rotation (radians). False for a box flat along x
    // or y: the transform is left alone.
    static bool fit_transform(const kvl::Matrix4& workspace, float x, float y, float width, float height,
                              float rotation, const kvl::Vector3& minimum, const kvl::Vector3& maximum,
                              kvl::Matrix4& out);

private:
    // False, with an error line, when the World cannot spawn the type.
    bool spawn();
    void patch_shader_parameters(Unit& unit);
    void drop_patched_sources();
    // After a name or mode change: the live unit goes and a new one comes.
    void respawn();
    // Shows or hides the unit as its mode asks.
    void show_unit(Unit& unit, bool on);

    kvl::Object3D _anchor;
    kvl_gui::EmptyWorkspaceObject* _placeholder;
    kvl::idstring _unit_name;
    // The name last refused, told once.
    kvl::idstring _refused_name;
    bool _detached = true;
    float _rotation = 0.0f;
    kvl::WeakPointer<Unit> _unit;
    Unit* _drawn_unit = nullptr;
    std::vector<PatchedShaderParameterSource*> _patched_sources;
};

} // namespace gui
