#pragma once
// Camera: a scene node that looks along its own +y with x to the right and z
// up. Its update turns the world transform into the view matrix, the
// projection and six inward frustum planes in world space; setters only store
// and the products follow at the next apply_controllers. The render thread
// reads the render copy (threaded) or the live fields through four pointers.
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/line_sink.h"

#include <array>
#include <cstdint>

namespace kvl {

// A plane through point with the inward unit normal.
struct FrustumPlane {
    Vector3 point;
    Vector3 normal;
};
using Frustum = std::array<FrustumPlane, 6>;

// The settings the render side reads with the matrices.
struct CameraSettings {
    float fov = 0.7853982f; // radians, full opening
    float target_distance = 500.0f;
    float near_range = 10.0f;
    float far_range = 1000.0f;
    float aspect_ratio = 4.0f / 3.0f;
    float width_multiplier = 1.0f;
};

// A float controller in the channel (when there is one) evaluated at the time
// into value; otherwise value stays.
void apply_float_controller(const std::vector<Controller*>& controllers, uint32_t channel, float time, float& value);

class Camera : public ScriptReference<Camera, Object3D> {
public:
    static constexpr const char* TYPE_NAME = "Camera";
    static constexpr uint32_t TYPE_ID = 0x46BF31A7;
    static constexpr uint32_t FREEZE_VALUES = 4;
    static constexpr uint32_t PERSPECTIVE = 0;
    static constexpr uint32_t ORTHOGRAPHIC = 1;

    Camera();
    // The settings, the type, the matrices, the frustum and the render copy.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Object3D::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    // Object3D's script methods, then the class's own.
    static void register_script_methods(script::ClassBinding<Camera>& binding);

    PersistentObject* clone() override { return new Camera(*this); }
    // The node record, then fov, target distance, near, far and aspect ratio.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // Links like a node, then computes the matrices.
    void post_load() override;
    // The node's channels, the float channels 2 to 5 (fov, far, near, target
    // distance), then view, projection and frustum; schedules the values.
    void apply_controllers() override;
    void freeze(uint32_t flags) override;

    // Degrees outside, radians inside.
    float fov() const { return _settings.fov * 57.295776f; }
    void set_fov(float degrees) { _settings.fov = degrees * 0.017453292f; }
    float fov_radians() const { return _settings.fov; }
    void set_fov_radians(float radians) { _settings.fov = radians; }
    float target_distance() const { return _settings.target_distance; }
    void set_target_distance(float distance) { _settings.target_distance = distance; }
    float near_range() const { return _settings.near_range; }
    void set_near_range(float range) { _settings.near_range = range; }
    float far_range() const { return _settings.far_range; }
    void set_far_range(float range) { _settings.far_range = range; }
    float aspect_ratio() const { return _settings.aspect_ratio; }
    void set_aspect_ratio(float ratio) { _settings.aspect_ratio = ratio; }
    float width_multiplier() const { return _settings.width_multiplier; }
    void set_width_multiplier(float multiplier) { _settings.width_multiplier = multiplier; }
    const CameraSettings& settings() const { return _settings; }

    uint32_t projection_type() const { return _projection_type; }
    // "orthographic" or "perspective"; any other name writes an "ERR" line
    // and leaves the type.
    void set_projection_type(idstring name);
    // Note the argument order: left, right, bottom, top.
    void set_orthographic_screen(float left, float right, float bottom, float top);
    // Left, bottom, right, top.
    const std::array<float, 4>& orthographic_screen() const { return _ortho; }

    const Matrix4& view_matrix() const { return _view; }
    const Matrix4& projection_matrix() const { return _projection; }
    const Frustum& frustum() const { return _frustum; }
    // Replaces the planes until the next update, so that culling against the
    // camera can use a tighter volume than the one it draws.
    void set_frustum(const Frustum& frustum);

    // Against the frustum of the last update.
    bool is_point_in_view(const Vector3& point) const;
    bool is_sphere_in_view(const Vector3& centre, float radius) const;
    // The segment clipped plane by plane against the frustum moved out by margin.
    bool is_segment_in_view(const Vector3& a, const Vector3& b, float margin) const;
    // (x, y) in the device's range, y downwards; z the depth along the view.
    Vector3 world_to_screen(const Vector3& point) const;
    // The world point at screen (x, y) and depth z.
    Vector3 screen_to_world(const Vector3& screen) const;
    // Where three planes (normal, normal . point) meet; parallel planes divide by 0.
    static Vector3 plane_intersection(const FrustumPlane& a, const FrustumPlane& b, const FrustumPlane& c);

    // The twelve edges of the live frustum between its eight corners (each
    // where a near or far, a side and a top or bottom plane meet), in the
    // colour with alpha 1. A frustum without finite corners (no update yet)
    // draws nothing.
    void debug_draw_frustum(LineSink& lines, const Vector3& color) const;
    // The engine's shared debug line object that "debug_draw_frustum" draws
    // into; null (nothing drawn) until the engine hands it over.
    static void set_debug_lines(LineSink* lines);
    static LineSink* debug_lines();

    // The rotation calls of the old axis convention that scripts still use:
    // each writes its message and the script stack once per process.
    GQuat deprecated_local_rotation() const;
    void deprecated_set_local_rotation(const GQuat& rotation);
    GQuat deprecated_rotation() const;
    void deprecated_set_rotation(const GQuat& rotation);

    // What the render thread reads.
    const Matrix4& render_view() const { return *_render_view; }
    const Matrix4& render_projection() const { return *_render_projection; }
    const Frustum& render_frustum() const { return *_render_frustum; }
    const CameraSettings& render_settings() const { return *_render_settings; }

private:
    struct RenderCopy {
        Matrix4 view;
        Matrix4 projection;
        Frustum frustum;
        CameraSettings settings;
    };

    void point_render_views();
    // The products of the current settings and transform; kept only when
    // every value is finite.
    void update_products();

    CameraSettings _settings;
    uint32_t _projection_type = PERSPECTIVE;
    // Left, bottom, right, top: the unit square, so that choosing the
    // orthographic type first still gives a finite matrix.
    std::array<float, 4> _ortho{-1.0f, -1.0f, 1.0f, 1.0f};
    Matrix4 _projection;
    Matrix4 _view;
    Frustum _frustum;
    RenderCopy _render;
    // Set while the settings give no finite products, so the "ERR" line comes
    // once per bad setting rather than once per frame.
    bool _bad_products_reported = false;
    const Matrix4* _render_view = nullptr;
    const Matrix4* _render_projection = nullptr;
    const Frustum* _render_frustum = nullptr;
    const CameraSettings* _render_settings = nullptr;
};

} // namespace kvl
