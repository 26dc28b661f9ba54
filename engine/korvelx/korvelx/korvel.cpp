#include "korvelx/korvel.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/controllers/animation_data.h"
#include "korvelx/objects/author_tag.h"
#include "korvelx/scene/camera.h"
#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/euler_rotation_controller.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/controllers/ik_chain.h"
#include "korvelx/controllers/key_events.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/controllers/look_at_controllers.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"
#include "korvelx/geometry/normal_managing_gp.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/skin_bones.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_image_parsers.h"
#include "korvelx/geometry/texture_space_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/threads/simd_selection.h"
#include "korvelx/controllers/xyz_vector3_controller.h"

#include <memory>

namespace kvl {

namespace {

LineObject3D* g_debug_lines[Korvel::DEBUG_LINE_OBJECT_COUNT] = {};
LineObjectPair* g_timed_lines = nullptr;
ScreenContext* g_screen_context = nullptr;

template <class T>
void register_engine_type(ObjectFactory& factory) {
    factory.register_type(T::TYPE_ID, &create_persistent<T>);
}

template <class T>
void delete_global(T*& global) {
    delete global;
    global = nullptr;
}

} // namespace

void register_engine_types(ObjectFactory& factory) {
    register_engine_type<Object3D>(factory);
    register_engine_type<LightSet>(factory);
    register_engine_type<Model>(factory);
    register_engine_type<AuthorTag>(factory);
    register_engine_type<Geometry>(factory);
    register_engine_type<SimpleTexture>(factory);
    register_engine_type<CubicTexture>(factory);
    register_engine_type<VolumetricTexture>(factory);
    register_engine_type<Material>(factory);
    register_engine_type<MaterialGroup>(factory);
    register_engine_type<NormalManagingGP>(factory);
    register_engine_type<TextureSpaceGP>(factory);
    register_engine_type<PassThroughGP>(factory);
    register_engine_type<SkinBones>(factory);
    register_engine_type<Topology>(factory);
    register_engine_type<TopologyIP>(factory);
    register_engine_type<Camera>(factory);
    register_engine_type<Light>(factory);
    register_engine_type<ConstFloatController>(factory);
    register_engine_type<StepFloatController>(factory);
    register_engine_type<LinearFloatController>(factory);
    register_engine_type<BezierFloatController>(factory);
    register_engine_type<ConstVector3Controller>(factory);
    register_engine_type<StepVector3Controller>(factory);
    register_engine_type<LinearVector3Controller>(factory);
    register_engine_type<BezierVector3Controller>(factory);
    register_engine_type<XYZVector3Controller>(factory);
    register_engine_type<ConstRotationController>(factory);
    register_engine_type<EulerRotationController>(factory);
    register_engine_type<QuatStepRotationController>(factory);
    register_engine_type<QuatLinearRotationController>(factory);
    register_engine_type<QuatBezRotationController>(factory);
    register_engine_type<LookAtRotationController>(factory);
    register_engine_type<LookAtConstrRotationController>(factory);
    register_engine_type<IKChainTarget>(factory);
    register_engine_type<IKChainRotationController>(factory);
    register_engine_type<CompositeVector3Controller>(factory);
    register_engine_type<CompositeRotationController>(factory);
    register_engine_type<AnimationData>(factory);
    register_engine_type<Animatable>(factory);
    register_engine_type<KeyEvents>(factory);
}

Korvel::Korvel() {
    register_instance(this);
    Profiler::instance();
    register_engine_types(factory);
    register_texture_image_parsers();
    select_simd_routines();

    for (int i = LINES_NORMAL; i <= LINES_SCREEN; ++i)
        g_debug_lines[i] = new LineObject3D;
    g_debug_lines[LINES_NO_Z]->shader_parameters().remove_depth_test();
    g_debug_lines[LINES_SCREEN]->shader_parameters().remove_depth_test();
    g_debug_lines[LINES_SCREEN]->set_screen_space(true);
    g_screen_context = new ScreenContext;
    g_debug_lines[LINES_UNPAUSED] = new LineObject3D;
    g_timed_lines = new LineObjectPair(TIMED_LINES_PERIOD);
    // "debug_draw_frustum" of the cameras draws into the normal debug lines.
    Camera::set_debug_lines(g_debug_lines[LINES_NORMAL]);
}

Korvel::~Korvel() {
    Camera::set_debug_lines(nullptr);
    for (int i = LINES_NORMAL; i <= LINES_SCREEN; ++i)
        delete_global(g_debug_lines[i]);
    delete_global(g_screen_context);
    delete_global(g_debug_lines[LINES_UNPAUSED]);
    delete_global(g_timed_lines);
}

LineObject3D* Korvel::line_object(int index) {
    return index >= 0 && index < DEBUG_LINE_OBJECT_COUNT ? g_debug_lines[index] : nullptr;
}

LineObjectPair* Korvel::timed_lines() { return g_timed_lines; }

ScreenContext* Korvel::screen_context() { return g_screen_context; }

} // namespace kvl
