#include "gui/unit/gui_unit.h"

#include "gui/gui_workspace.h"
#include "physics/bodies/body.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {
namespace gui_unit_detail {

template <class Visit>
void for_each_model(Unit& unit, Visit visit) {
    if (SceneModel* model = unit.scene_model())
        for (kvl::Object3D* object : model->objects())
            if (object && object->is_a(kvl::Model::TYPE_ID))
                visit(*static_cast<kvl::Model*>(object));
}

// The box of the unit's model: its root object's.
bool unit_box(const Unit& unit, kvl::Vector3& minimum, kvl::Vector3& maximum) {
    const SceneModel* model = unit.scene_model();
    const kvl::Object3D* root = model && model->root() ? model->root() : unit.root_object();
    if (!root)
        return false;
    minimum = root->bounding_volume().min;
    maximum = root->bounding_volume().max;
    return true;
}

} // namespace gui_unit_detail
} // namespace

namespace detail = gui_unit_detail;

GuiUnit::PatchedShaderParameterSource::PatchedShaderParameterSource(kvl::ShaderParameterSource* original,
                                                                    kvl_gui::EmptyWorkspaceObject* placeholder)
    : _original(original), _workspace_transforms(placeholder->shader_parameters(0)) {}

const kvl::Matrix4& GuiUnit::PatchedShaderParameterSource::world() {
    kvl::TransformSP* own = _original->transform_source();
    return own ? own->world() : kvl::Matrix4::identity();
}

const kvl::Matrix4& GuiUnit::PatchedShaderParameterSource::view() { return _workspace_transforms->view(); }

const kvl::Matrix4& GuiUnit::PatchedShaderParameterSource::projection() {
    return _workspace_transforms->projection();
}

GuiUnit::GuiUnit(Object* parent) : ScriptReference(parent) {
    KVL_CHECK_MSG(parent->workspace() != nullptr, "a gui unit needs a workspace");
    _placeholder = new kvl_gui::EmptyWorkspaceObject(&parent->workspace()->engine_workspace());
    attach_to_parent();
    _workspace->add_gui_unit(this);
}

GuiUnit::~GuiUnit() {
    _workspace->remove_gui_unit(this);
    // The render side may still read the placeholder.
    kvl::deferred_delete(_placeholder);
    if (Unit* unit = _unit.get()) {
        if (World* world = World::instance())
            world->delete_unit(unit);
        // A unit the World kept (deletion locked) goes on with its own sources.
        if (Unit* kept = _unit.get()) {
            for (kvl::Object3D* top = kept->scene_model() ? kept->scene_model()->root() : nullptr; top;
                 top = top->parent())
                if (top->parent() == &_anchor) {
                    top->unlink();
                    break;
                }
            detail::for_each_model(*kept, [this](kvl::Model& model) {
                for (kvl::RenderAtom& atom : model.atoms())
                    for (PatchedShaderParameterSource* source : _patched_sources)
                        if (atom.parameters == source)
                            atom.parameters = source->original();
                model.build_technique_atoms();
            });
        }
    }
    // The render side may still draw with them.
    drop_patched_sources();
    _unit.reset();
    _drawn_unit = nullptr;
}

void GuiUnit::drop_patched_sources() {
    for (PatchedShaderParameterSource* source : _patched_sources)
        kvl::deferred_delete(source);
    _patched_sources.clear();
}

void GuiUnit::set_world_shape(float x, float y, float width, float height) {
    Object::set_world_shape(x, y, width, height);
    _placeholder->set_rect(x, y, width, height);
}

void GuiUnit::set_world_layer(int32_t layer) {
    Object::set_world_layer(layer);
    _placeholder->set_layer(layer);
}

void GuiUnit::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    Object::configure(L, table);
    lua_getfield(L, table, "rotation");
    if (lua_type(L, -1) == LUA_TNUMBER)
        _rotation = static_cast<float>(lua_tonumber(L, -1)) * 0.017453292f;
    lua_pop(L, 1);
    lua_getfield(L, table, "unit_name");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const kvl::idstring name(lua_tostring(L, -1));
        lua_pop(L, 1);
        set_unit_name(name);
    } else {
        lua_pop(L, 1);
    }
    lua_getfield(L, table, "detached");
    if (lua_type(L, -1) == LUA_TBOOLEAN) {
        const bool detached = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        set_detached(detached);
    } else {
        lua_pop(L, 1);
    }
}

bool GuiUnit::spawn() {
    World* world = World::instance();
    Unit* unit = world ? world->spawn_unit(nullptr, _unit_name, kvl::Vector3{0.0f, 0.0f, 0.0f}, kvl::GQuat()) : nullptr;
    // Also called below any script (the frame, the render hand-over): a type
    // the World cannot spawn is a line, once for the name, not the game's end.
    if (!unit) {
        if (_refused_name != _unit_name) {
            _refused_name = _unit_name;
            kvl::log_err << "[GUI] GuiUnit cannot spawn unit " << _unit_name.c_str() << "; it shows nothing"
                         << std::endl;
        }
        return false;
    }
    const kvl_gui::Workspace::RenderState& placement = _placeholder->workspace()->state();
    if (placement.screen || placement.billboard)
        patch_shader_parameters(*unit);
    SceneModel* model = unit->scene_model();
    if (_detached) {
        // The manager lets go of it (and its model leaves culling); the
        // World still deletes it.
        world->unit_manager().detach_unit(unit);
        world->hold_detached_unit(unit);
        detail::for_each_model(*unit, [](kvl::Model& each) { each.set_skip_frustum_test(true); });
    }
    _unit.set(unit);
    unit->set_enabled(false);
    if (model) {
        if (kvl::Object3D* top = model->root()) {
            while (top->parent())
                top = top->parent();
            top->link(&_anchor);
            top->set_local_transform(kvl::Matrix4::identity());
        }
        model->set_linked_to_object(true);
        model->refresh_awake_state();
        for (const auto& body : model->bodies())
            body->set_motion_type(ps3_name_collision::Body::KEYFRAMED);
    }
    if (threaded_rendering())
        schedule_render_state(0);
    else
        _drawn_unit = unit;
    return true;
}

void GuiUnit::patch_shader_parameters(Unit& unit) {
    drop_patched_sources();
    detail::for_each_model(unit, [this](kvl::Model& model) {
        for (kvl::RenderAtom& atom : model.atoms()) {
            auto* source = new PatchedShaderParameterSource(atom.parameters, _placeholder);
            atom.parameters = source;
            _patched_sources.push_back(source);
        }
        model.build_technique_atoms();
    });
}

void GuiUnit::freeze(uint32_t) {
    if (!_unit.get())
        spawn();
    _drawn_unit = _unit.get();
}

Unit* GuiUnit::unit() {
    const bool spawned = _unit.get() || spawn();
    KVL_CHECK_MSG(spawned, "GuiUnit::spawn couldn't spawn unit " + _unit_name.to_string());
    return _unit.get();
}

float GuiUnit::aspect() {
    const Unit* live = unit();
    kvl::Vector3 minimum, maximum;
    if (!live || !detail::unit_box(*live, minimum, maximum))
        return 0.0f;
    const float height = maximum.y - minimum.y;
    // A box flat along y has no aspect.
    return height == 0.0f ? 0.0f : (maximum.x - minimum.x) / height;
}

void GuiUnit::set_unit_name(kvl::idstring name) {
    if (name == _unit_name)
        return;
    _unit_name = name;
    respawn();
}

void GuiUnit::set_detached(bool detached) {
    if (detached == _detached)
        return;
    _detached = detached;
    respawn();
}

void GuiUnit::respawn() {
    Unit* unit = _unit.get();
    if (!unit)
        return;
    if (World* world = World::instance())
        world->delete_unit(unit);
    _unit.reset();
    if (threaded_rendering()) {
        schedule_render_state(0);
        return;
    }
    _drawn_unit = nullptr;
    spawn();
}

bool GuiUnit::fit_transform(const kvl::Matrix4& m, float x, float y, float width, float height, float rotation,
                            const kvl::Vector3& minimum, const kvl::Vector3& maximum, kvl::Matrix4& out) {
    const float extent_x = maximum.x - minimum.x, extent_y = maximum.y - minimum.y;
    if (extent_x == 0.0f || extent_y == 0.0f)
        return false;
    const float sx = width / extent_x, sy = height / extent_y, sz = (sx + sy) * 0.5f;
    const kvl::Vector3 mx = m.row(0), my = m.row(1), mz = m.row(2);
    kvl::Vector3 X = mx * sx, Y = my * sy;
    const kvl::Vector3 Z = mz * sz;
    if (rotation != 0.0f) {
        const float c = std::cos(rotation), s = std::sin(rotation);
        const kvl::Vector3 turned_x = X * c + Y * s;
        Y = Y * c - X * s;
        X = turned_x;
    }
    const kvl::Vector3 centre = (minimum + maximum) * 0.5f;
    const kvl::Vector3 T = mx * (x + width * 0.5f) + my * (y + height * 0.5f) + m.row(3) - X * centre.x -
                           Y * centre.y - Z * centre.z;
    out = kvl::Matrix4::identity();
    out.set_row(0, X);
    out.set_row(1, Y);
    out.set_row(2, Z);
    out.set_row(3, T);
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    return true;
}

void GuiUnit::update() {
    Unit* unit = _unit.get();
    if (!unit) {
        if (!_tree_visible || !spawn())
            return;
        unit = _unit.get();
    }
    const SceneModel* model = unit->scene_model();
    const bool shown = _detached && model ? model->enabled() : unit->enabled();
    if (_tree_visible) {
        if (!shown)
            show_unit(*unit, true);
        kvl::Vector3 minimum, maximum;
        kvl::Matrix4 fit;
        if (detail::unit_box(*unit, minimum, maximum) &&
            fit_transform(_placeholder->workspace()->world_transform(), _x, _y, _width, _height, _rotation, minimum,
                          maximum, fit))
            _anchor.set_local_transform(fit);
        // The unit's objects follow the anchor now, not a frame later.
        _anchor.apply_controllers_to_subtree();
        if (_detached) {
            unit->update();
            unit->check_world_bounds();
        }
    } else if (shown) {
        show_unit(*unit, false);
    }
}

void GuiUnit::show_unit(Unit& unit, bool on) {
    SceneModel* model = unit.scene_model();
    if (_detached) {
        // The unit itself stays disabled: the gui updates it.
        if (model) {
            model->set_visible(on);
            model->set_enabled(on);
        }
        return;
    }
    unit.set_enabled(on);
    unit.set_visible(on);
    if (model)
        model->set_visible(unit.enabled());
}

void GuiUnit::render(kvl::RenderDevice& device) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera || !_drawn_unit || !_detached)
        return;
    // A hidden detached unit keeps its visible flag: its model's flags say.
    if (const SceneModel* model = _drawn_unit->scene_model(); model && !(model->enabled() && model->visible()))
        return;
    const float depth = _placeholder->depth();
    detail::for_each_model(*_drawn_unit, [depth](kvl::Model& model) { model.set_sort_depth_override(depth); });
    _drawn_unit->render_scene_model(device);
}

} // namespace gui
