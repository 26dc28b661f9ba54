#pragma once
// WorkspaceObject: the base of every flat primitive in a workspace. All that
// drawing needs sits in double-buffered records: the main thread writes the
// main copy and schedules it, the render side reads the render copy. Each
// kind writes its triangles on demand, through one DrawHelper per drawing
// part, straight to the device or into the workspace's atom merger.
#include "korvelx/collections/idstring.h"
#include "korvelx/drawing/tri_drawer_interface_helper.h"
#include "korvelx/gui/gui_box.h"
#include "korvelx/gui/quad_geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/rasterizer_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class Camera;
class RenderDevice;
class RenderTemplate;
class Texture;
} // namespace kvl

namespace kvl_gui {

class DrawHelper;
class Workspace;

// Blend factors as the device numbers them (Direct3D's value less one).
enum GuiBlend : int32_t {
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SOURCE_ALPHA = 4,
    BLEND_INVERSE_SOURCE_ALPHA = 5,
    BLEND_DESTINATION_COLOR = 8,
};

// Aligned to a cache line: the table pointer and the colour share the first
// line, and a kind's helper, placed right after the object's own fields,
// keeps its merger fields on one line.
class alignas(64) WorkspaceObject : public kvl::RTTI {
public:
    static constexpr uint32_t TYPE_ID = 2860641623u;

    struct Interface {
        // First, on the object's first line with its table pointer: a colour
        // change touches nothing else of the object.
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
        float clip_x = -1e10f, clip_y = -1e10f, clip_width = 2e10f, clip_height = 2e10f;
        int32_t layer = 0;
        kvl::idstring render_template_name;
        uint32_t render_template_generation = 0;
        kvl::RenderTemplate* render_template = nullptr;
        int32_t source_blend = BLEND_SOURCE_ALPHA;
        int32_t destination_blend = BLEND_INVERSE_SOURCE_ALPHA;
        int32_t wrap_mode = 0;
    };

    // What the device asks one drawing part for: the rasterizer states, the
    // workspace's transforms and the object's textures.
    class ShaderParameters : public kvl::ShaderParameterSource,
                             public kvl::TransformSP,
                             public kvl::RasterizerSPConfigurable {
    public:
        ShaderParameters(WorkspaceObject* owner, int32_t part);

        kvl::RasterizerSP* rasterizer_source() override;
        kvl::TransformSP* transform_source() override { return this; }
        kvl::Texture* texture(uint32_t channel) override;
        kvl::CustomSP* custom_source() override;

        uint32_t source_blend() override;
        uint32_t destination_blend() override;
        uint32_t texture_wrap(uint32_t) override;

        const kvl::Matrix4& world() override;
        const kvl::Matrix4& view() override;
        const kvl::Matrix4& projection() override;

        WorkspaceObject* owner() const { return _owner; }
        int32_t part() const { return _part; }

    private:
        WorkspaceObject* _owner;
        Workspace* _workspace;
        kvl::Material::Shader _shader;
        int32_t _part;
    };

    explicit WorkspaceObject(Workspace* workspace);
    WorkspaceObject(const WorkspaceObject&) = delete;
    WorkspaceObject& operator=(const WorkspaceObject&) = delete;
    ~WorkspaceObject() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    virtual void set_rect(float x, float y, float width, float height);
    // Tells the merger, or the device through the producers' versions, that
    // the geometry changed.
    virtual void invalidate() = 0;
    // The same after a change that reaches the vertices alone (a colour):
    // kinds whose merge key, box and triangle count cannot follow from it
    // let the merger skip filling them again.
    virtual void invalidate_vertices() { invalidate(); }
    // The same after a colour change, with the colour packed as the vertices
    // hold it.
    virtual void invalidate_color(uint32_t) { invalidate_vertices(); }
    // Render side: what the kinds drawn as one plain or single-textured quad
    // write their vertices from; false for the rest.
    virtual bool render_quad_source(QuadSource&) { return false; }
    // Render side: the part's vertices (position, packed colour, then the
    // texture-coordinate pairs) into buffer.
    virtual void write_vertices(uint8_t* buffer, int32_t part) = 0;
    virtual uint32_t triangle_count(int32_t part) = 0;
    virtual kvl::Texture* texture(int32_t index, int32_t part);
    virtual kvl::Material* material();
    virtual int32_t uv_channels() = 0;
    // Direct drawing, without a merger: each part through its DrawHelper.
    virtual void draw(kvl::RenderDevice& device);

    // The script gui's writes: the main copy, the schedule, then the
    // invalidation where the value reaches the vertices, the depth or the
    // merge key.
    void set_clip(float x, float y, float width, float height);
    void set_layer(int32_t layer);
    void set_color(float r, float g, float b, float a);
    void set_blend(int32_t source, int32_t destination);
    void set_wrap_mode(int32_t mode);
    void set_render_template(kvl::idstring name);

    // The part's parameters, made on demand with every missing one before it.
    ShaderParameters* shader_parameters(int32_t part);

    // Render side.
    float depth();
    bool is_culled();
    void bounds(GuiBox& box);
    // The render copy's template, looked up again once the database changed.
    kvl::RenderTemplate* refreshed_template();

    Workspace* workspace() const { return _workspace; }
    const Interface& main_interface() const { return _interface.main(); }
    const Interface& render_interface() const { return _interface.render(); }
    uint32_t render_color() const;
    // The drawing parts' helpers, by part.
    const std::vector<DrawHelper*>& helpers() const { return _helpers; }

protected:
    // Kinds register their DrawHelpers in part order.
    void attach_helper(DrawHelper* helper) { _helpers.push_back(helper); }
    // The invalidation of the quad, line and polygon kinds.
    void invalidate_helpers();
    // A colour change of part 0, whose helper is given, queued with the
    // merger by the slot kept on the object's first line, without reading
    // the helper; false while the part is not merged.
    bool merge_first_part_color(DrawHelper& helper, uint32_t color);
    // After a texture or material change: the textured or plain template,
    // while the template is one of those two.
    void choose_default_template(bool textured);
    Interface& writable() { return _interface.main(); }
    // The record's colour packed as the vertices hold it.
    static uint32_t packed_color(const Interface& side);
    // The record's rect, clip rectangle and the colour and rotation given,
    // without texture coordinates.
    static QuadSource quad_source(const Interface& side, uint32_t color, float rotation);
    void publish() { _interface.schedule_render_state(0); }
    bool has_merger() const;
    // The render world matrix's image of the object's four corners.
    void world_corners(kvl::Vector3 (&corners)[4]);

private:
    friend class DrawHelper;

    // The workspace and the record the vertices are written from share the
    // object's first lines.
    Workspace* _workspace;
    // Part 0's slot in its workspace's merger while it is merged, or -1,
    // kept by its helper.
    int32_t _first_part_slot = -1;
    kvl::InterfaceHelper<Interface> _interface;
    std::vector<DrawHelper*> _helpers;
    std::vector<std::unique_ptr<ShaderParameters>> _shader_parameters;
    // Render side: the template looked up when the database moved on.
    kvl::RenderTemplate* _looked_up = nullptr;
    uint32_t _looked_up_generation = 0;
    kvl::idstring _looked_up_name;
    bool _has_looked_up = false;
};

// Stands in for a unit in a workspace: draws nothing.
class EmptyWorkspaceObject : public WorkspaceObject {
public:
    explicit EmptyWorkspaceObject(Workspace* workspace) : WorkspaceObject(workspace) {}
    void invalidate() override {}
    void write_vertices(uint8_t*, int32_t) override {}
    uint32_t triangle_count(int32_t) override { return 0; }
    int32_t uv_channels() override { return 0; }
    void draw(kvl::RenderDevice&) override {}
};

// The camera of the view being rendered, or null.
const kvl::Camera* gui_current_camera();

} // namespace kvl_gui
