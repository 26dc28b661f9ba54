#include "korvelx/gui/workspace_quads.h"

#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/quad_geometry.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/scene/model_render_context.h"

#include <algorithm>

namespace kvl_gui {

namespace workspace_quads_detail {

constexpr TextureQuad unit_quad{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

TextureQuad texture_rect(float u, float v, float w, float h) { return {u, v, u + w, v, u, v + h, u + w, v + h}; }

uint8_t* finish_quad(uint8_t* out, GuiQuad& quad, float rotation, const WorkspaceObject::Interface& side) {
    return gui_finish_quad(out, quad, rotation, side.clip_x, side.clip_y, side.clip_width, side.clip_height);
}

} // namespace workspace_quads_detail

using workspace_quads_detail::finish_quad;

// Here, beside the two kinds that call it, so that it is inlined into them.
inline bool WorkspaceObject::merge_first_part_color(DrawHelper& helper, uint32_t color) {
    if (_first_part_slot < 0)
        return false;
    // The helper's merger is its workspace's, which a workspace keeps for
    // the objects made in it.
    _workspace->merger()->invalidate_color(&helper, _first_part_slot, color);
    return true;
}

void WorkspaceRect::invalidate_color(uint32_t color) {
    if (!merge_first_part_color(_helper, color))
        _helper.invalidate_color(color);
}

void WorkspaceBitmap::invalidate_color(uint32_t color) {
    if (!merge_first_part_color(_helper, color))
        _helper.invalidate_color(color);
}

WorkspaceRect::WorkspaceRect(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspaceRect"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColor"));
}

bool WorkspaceRect::render_quad_source(QuadSource& source) {
    source = quad_source(render_interface(), render_color(), _rect.render().rotation);
    return true;
}

void WorkspaceRect::write_vertices(uint8_t* buffer, int32_t) {
    QuadSource source;
    render_quad_source(source);
    gui_write_quad_source(buffer, source);
}

void WorkspaceRect::set_rotation(float radians) {
    _rect.main().rotation = radians;
    _rect.schedule_render_state(0);
    invalidate();
}

WorkspaceBitmap::WorkspaceBitmap(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspaceBitmap"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColor"));
    set_texture_rect(0.0f, 0.0f, 1.0f, 1.0f);
}

bool WorkspaceBitmap::render_quad_source(QuadSource& source) {
    const Interface& bitmap = _bitmap.render();
    source = quad_source(render_interface(), render_color(), bitmap.rotation);
    source.pairs = 1;
    std::copy(bitmap.texture_coordinates.begin(), bitmap.texture_coordinates.end(), source.t);
    return true;
}

void WorkspaceBitmap::write_vertices(uint8_t* buffer, int32_t) {
    QuadSource source;
    render_quad_source(source);
    gui_write_quad_source(buffer, source);
}

kvl::Texture* WorkspaceBitmap::texture(int32_t, int32_t) { return _bitmap.render().texture; }

void WorkspaceBitmap::set_texture(kvl::Texture* texture) {
    _bitmap.main().texture = texture;
    _bitmap.schedule_render_state(0);
    invalidate();
    choose_default_template(texture != nullptr);
}

void WorkspaceBitmap::set_texture_rect(float u, float v, float w, float h) {
    set_texture_coordinates(workspace_quads_detail::texture_rect(u, v, w, h));
}

void WorkspaceBitmap::set_texture_coordinates(const TextureQuad& corners) {
    _bitmap.main().texture_coordinates = corners;
    _bitmap.schedule_render_state(0);
    _helper.invalidate_texture_coordinates(corners.data());
}

void WorkspaceBitmap::set_rotation(float radians) {
    _bitmap.main().rotation = radians;
    _bitmap.schedule_render_state(0);
    invalidate();
}

WorkspaceMultiBitmap::WorkspaceMultiBitmap(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspaceMultiBitmap"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColorTextured"));
}

void WorkspaceMultiBitmap::write_vertices(uint8_t* buffer, int32_t) {
    const WorkspaceObject::Interface& side = render_interface();
    const Interface& multi = _multi.render();
    const uint32_t pairs = uint32_t(multi.channels.size());
    GuiQuad quad(pairs);
    quad.set_rect(side.x, side.y, side.width, side.height, render_color());
    for (int i = 0; i < 4; ++i)
        for (uint32_t c = 0; c < pairs; ++c) {
            quad.corner[i].t[2 * c] = multi.channels[c][size_t(2 * i)];
            quad.corner[i].t[2 * c + 1] = multi.channels[c][size_t(2 * i + 1)];
        }
    finish_quad(buffer, quad, multi.rotation, side);
}

kvl::Texture* WorkspaceMultiBitmap::texture(int32_t index, int32_t) {
    kvl::Material* material = _multi.render().material;
    if (!material || index < 0 || uint32_t(index) >= kvl::TEXTURE_CHANNEL_COUNT)
        return nullptr;
    return material->texture_in(uint32_t(index));
}

void WorkspaceMultiBitmap::grow_to(uint32_t count) {
    std::vector<TextureQuad>& channels = _multi.main().channels;
    channels.resize(count, workspace_quads_detail::unit_quad);
}

void WorkspaceMultiBitmap::set_channels(uint32_t count) {
    grow_to(count);
    _multi.schedule_render_state(0);
    invalidate();
}

void WorkspaceMultiBitmap::set_texture_rect(uint32_t channel, float u, float v, float w, float h) {
    set_texture_coordinates(channel, workspace_quads_detail::texture_rect(u, v, w, h));
}

void WorkspaceMultiBitmap::set_texture_coordinates(uint32_t channel, const TextureQuad& corners) {
    if (_multi.main().channels.size() < size_t(channel) + 1)
        grow_to(channel + 1);
    _multi.main().channels[channel] = corners;
    _multi.schedule_render_state(0);
    invalidate();
}

void WorkspaceMultiBitmap::set_material(kvl::Material* material) {
    if (material == _multi.main().material)
        return;
    _multi.main().material = material;
    _multi.schedule_render_state(0);
    // Its textures and shader reach the merge key and the parameters.
    invalidate();
    if (!material)
        return;
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    if (!templates)
        return;
    if (kvl::RenderTemplate* found = material->render_template([templates](kvl::idstring name) {
            return templates->find(name);
        }))
        set_render_template(found->name());
}

void WorkspaceMultiBitmap::set_rotation(float radians) {
    _multi.main().rotation = radians;
    _multi.schedule_render_state(0);
    invalidate();
}

WorkspaceGradient::WorkspaceGradient(Workspace* workspace) : WorkspaceObject(workspace), _helper(this, 0) {
    _helper.set_name(kvl::idstring("WorkspaceGradient"));
    attach_helper(&_helper);
    set_render_template(kvl::idstring("VertexColor"));
}

void WorkspaceGradient::write_vertices(uint8_t* buffer, int32_t) {
    const WorkspaceObject::Interface& side = render_interface();
    const Interface& gradient = _gradient.render();
    const float cx = side.x + side.width / 2.0f, cy = side.y + side.height / 2.0f;
    // The stored points framed by the object colour at 0 and 1.
    const uint32_t frame = render_color();
    const size_t bands = gradient.points.size() + 1;
    uint8_t* out = buffer;
    GuiQuad quad(0);
    for (size_t i = 0; i < bands; ++i) {
        const Point from = i == 0 ? Point{0.0f, frame} : gradient.points[i - 1];
        const Point to = i + 1 == bands ? Point{1.0f, frame} : gradient.points[i];
        if (gradient.orientation == 0) {
            quad.set_rect(side.x + side.width * from.offset, side.y, side.width * (to.offset - from.offset),
                          side.height, from.color);
            quad.corner[0].x = quad.corner[2].x = side.x + side.width * from.offset;
            quad.corner[1].x = quad.corner[3].x = side.x + side.width * to.offset;
            quad.corner[1].color = quad.corner[3].color = to.color;
        } else {
            quad.set_rect(side.x, side.y + side.height * from.offset, side.width,
                          side.height * (to.offset - from.offset), from.color);
            quad.corner[0].y = quad.corner[1].y = side.y + side.height * from.offset;
            quad.corner[2].y = quad.corner[3].y = side.y + side.height * to.offset;
            quad.corner[2].color = quad.corner[3].color = to.color;
        }
        if (gradient.rotation != 0.0f)
            gui_rotate_corners(quad.corner, 4, cx, cy, gradient.rotation);
        else
            gui_clip_quad(quad, side.clip_x, side.clip_y, side.clip_width, side.clip_height);
        out = gui_write_quad(out, quad);
    }
}

void WorkspaceGradient::set_rotation(float radians) {
    _gradient.main().rotation = radians;
    _gradient.schedule_render_state(0);
    invalidate();
}

void WorkspaceGradient::set_orientation(int32_t orientation) {
    _gradient.main().orientation = orientation;
    _gradient.schedule_render_state(0);
    invalidate();
}

void WorkspaceGradient::set_points(const std::vector<Point>& points) {
    _gradient.main().points = points;
    _gradient.schedule_render_state(0);
    invalidate();
}

} // namespace kvl_gui
