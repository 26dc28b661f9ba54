// The frame's render requests: collected from the scripts' "render" calls,
// drawn in order by render_frame, which then draws the debug outputs and
// presents.
#include "render_interface.h"

#include "application_viewport.h"
#include "layer_manager.h"
#include "scene/scene_manager.h"
#include "scene/textures/scriptable_texture.h"
#include "world/world.h"
#include "world_viewport.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include <cmath>
#include <string>

namespace {

constexpr const char* render_frame_source = "render_interface";

// Puts the environment's words back however the drawing ends.
class RenderFrameEnvironmentScope {
public:
    explicit RenderFrameEnvironmentScope(kvl::RenderingEnvironment& environment) : _environment(environment) {
        _saved.capture(environment);
    }
    ~RenderFrameEnvironmentScope() { _saved.apply(_environment); }
    RenderFrameEnvironmentScope(const RenderFrameEnvironmentScope&) = delete;
    RenderFrameEnvironmentScope& operator=(const RenderFrameEnvironmentScope&) = delete;

private:
    kvl::RenderingEnvironment& _environment;
    kvl::RenderingEnvironmentState _saved;
};

} // namespace

RenderRequest RenderInterface::render_scene(lua_State* L, int first, int last) {
    const int count = last - first + 1;
    if (count < 2)
        kvl::script::refuse_argument(L, "Application:render", first + count, nullptr,
                                     count == 0 ? "a scene's name" : "a viewport", "no value");
    std::vector<RenderRequest> triples;
    for (int at = first; at <= last; at += 3) {
        RenderRequest triple;
        triple.scene = lua_type(L, at) == LUA_TSTRING ? kvl::script::name_argument(L, at, "Application:render", "scene")
                                                      : kvl::idstring();
        // Every group holds a live viewport after its name.
        if (at + 1 > last)
            throw kvl::LuaRuntimeError(std::string("[RenderInterface] No viewport given for scene: ") +
                                       triple.scene.c_str());
        triple.viewport = kvl::script::reference_cast<ApplicationViewPort>(L, at + 1);
        if (!triple.viewport)
            throw kvl::LuaRuntimeError(std::string("[RenderInterface] No live viewport given for scene: ") +
                                       triple.scene.c_str());
        SceneInfo scene;
        if (!_scene_lookup || !_scene_lookup(triple.scene, scene))
            kvl::script::refuse_argument(L, "Application:render", at, "scene", "the name of a scene that exists",
                                         kvl::script::argument_text(L, at));
        const int32_t frame = _frame_number ? _frame_number() : 0;
        if (triple.viewport->frame_stamp() != frame && !update_viewport(*triple.viewport, frame))
            throw kvl::LuaRuntimeError(std::string("[RenderInterface] The viewport for scene ") +
                                       triple.scene.c_str() + " was destroyed by its own update");
        // A third argument draws into the script's render target; nil (or
        // none) into the frame's own buffer.
        if (at + 2 <= last && !lua_isnil(L, at + 2)) {
            ScriptableRenderTarget* target = kvl::script::reference_cast<ScriptableRenderTarget>(L, at + 2);
            if (!target)
                throw kvl::LuaRuntimeError(std::string("[RenderInterface] render: the target for scene ") +
                                           triple.scene.c_str() + " is not a live ScriptableRenderTarget");
            triple.target = &target->target();
            triple.target_owner = std::make_shared<const kvl::ScriptRef>(L, at + 2);
        }
        if (_layer_manager) _layer_manager->prepare_viewport(scene.layer_config, *triple.viewport);
        triples.push_back(std::move(triple));
    }
    // A later viewport's update may have destroyed an earlier one.
    for (const RenderRequest& triple : triples)
        if (!owns_viewport(triple.viewport))
            throw kvl::LuaRuntimeError(std::string("[RenderInterface] The viewport for scene ") +
                                       triple.scene.c_str() + " was destroyed by a viewport's update");
    RenderRequest request = std::move(triples.front());
    for (size_t i = 1; i < triples.size(); ++i) request.more.push_back(std::move(triples[i]));
    return request;
}

void RenderInterface::render(lua_State* L, int first, int last) { _render_list.push_back(render_scene(L, first, last)); }

void RenderInterface::render_frame() {
    if (!_device) {
        _render_list.clear();
        return;
    }
    RenderFrameEnvironmentScope environment_scope(*_environment);
    _device->set_viewport(kvl::RelativeViewport{0.0f, 0.0f, 1.0f, 1.0f});
    // Null at target 0 and for the depth buffer: the frame's own buffers.
    _device->set_render_target(0, nullptr);
    _device->set_depth_buffer(nullptr);
    _device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    _environment->color_target = nullptr;
    _environment->depth_target = nullptr;

    std::vector<RenderRequest> requests;
    requests.swap(_render_list);
    _rendered_cameras.clear();
    _in_render_scope = true;
    try {
        for (const RenderRequest& request : requests) render_request(request);
    } catch (...) {
        _in_render_scope = false;
        throw;
    }
    _in_render_scope = false;

    // The debug outputs draw at once, in immediate mode; render_layers then
    // only ends the scene.
    const bool immediate = _device->immediate_mode();
    _device->set_immediate_mode(true);
    _device->begin_scene();
    debug_outputs().draw(*_device);
    _device->render_layers();
    _device->set_immediate_mode(immediate);
    _device->present();
}

void RenderInterface::render_request(const RenderRequest& request) {
    if (!_in_render_scope)
        kvl::throw_check_failure(render_frame_source, __LINE__, "_in_render_scope",
                                 "Trying to call Application::render outside script render scope!");
    const kvl::RelativeViewport* current = _device->viewport();
    const kvl::RelativeViewport saved_viewport = current ? *current : kvl::RelativeViewport{};
    RenderFrameEnvironmentScope environment_scope(*_environment);
    // Bound before the clears and the viewport: both follow the bound
    // target's size, not the back buffer's.
    if (request.target) {
        _environment->color_target = request.target;
        _device->set_render_target(0, request.target);
    }
    if (_d3d_device && request.viewport->is_a(WorldViewPort::TYPE_ID)) _d3d_device->count_world_viewport();

    SceneInfo scene;
    if (!_scene_lookup || !_scene_lookup(request.scene, scene))
        kvl::throw_check_failure(render_frame_source, __LINE__, "it != scenes.end()",
                                 std::string("[RenderInterface] Trying to render scene that does not exist, scene: ") +
                                     request.scene.c_str());
    // The setup's interleaved scenes take the further requests' scenes and
    // viewports in order; those without one draw nothing this time.
    if (_layer_manager) {
        const LayerManager::InterleavedScenes& interleaved = _layer_manager->activate_layer_config(scene.layer_config);
        for (size_t i = 0; i < interleaved.size(); ++i) {
            InterleavedScene& bound = *interleaved[i];
            SceneInfo other;
            if (i < request.more.size() && _scene_lookup && _scene_lookup(request.more[i].scene, other)) {
                bound.scene = other.manager;
                bound.viewport = request.more[i].viewport;
                bound.layer_setup = other.layer_config;
            } else {
                bound.scene = nullptr;
                bound.viewport = nullptr;
            }
            bound.pass_word = 0;
        }
    }
    struct PopLayers {
        LayerManager* manager;
        ~PopLayers() {
            if (manager) manager->pop_layer_config();
        }
    } pop_layers{_layer_manager.get()};

    _device->set_wireframe(scene.wireframe);
    if (scene.pre_clear_flags) _device->clear(scene.pre_clear_flags);
    request.viewport->prepare();
    if (scene.manager)
        scene.manager->render(*request.viewport, *_device);
    else
        request.viewport->draw(*_device);
    if (scene.post_clear_flags) _device->clear(scene.post_clear_flags);

    if (request.scene == kvl::idstring("World")) {
        if (const kvl::Camera* camera = request.viewport->render_camera()) {
            // The camera's render copies, as the freeze before this frame left
            // them: the main thread may already move the live camera. The
            // world's list is read as it stands now; the main thread changes
            // it only while this thread is idle.
            const kvl::Matrix4& world = camera->render_world_transform();
            _last_camera.position = world.translation();
            _last_camera.rotation = kvl::GQuat::from_matrix(world);
            _last_camera.frustum = camera->render_frustum();
            _last_camera.lod_scale = std::tan(camera->render_settings().fov / 2.0f) / std::tan(0.5235988f);
            if (const World* world = World::instance())
                _last_camera.world_list = world->rendered_cameras();
            else
                _last_camera.world_list.clear();
            _rendered_cameras.push_back(camera);
        }
    }
    // The next request starts on the frame's own buffer.
    if (request.target) _device->set_render_target(0, nullptr);
    if (current) _device->set_viewport(saved_viewport);
}
