#pragma once
// Light: a scene node that lights models. Its settings form one block of
// fifteen floats; every setter recomputes the derived shader values (final
// colour, ranges, total intensity) and schedules the values for the render
// side, which reads them through four pointers (the render copy when
// rendering is threaded, else the live fields). The shadow projections have
// no render copy: the shadow mapper writes them and the shader variables read
// them on the thread that draws.
#include "korvelx/scene/object3d.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// The fifteen floats, in their stored order.
struct LightValues {
    float multiplier = 1.0f;
    float specular_multiplier = 1.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // r, g, b and a fourth kept with them
    float final_color[3] = {0.0f, 0.0f, 0.0f};
    float enabled = 1.0f;
    float near_range = 0.0f;
    float far_range = 5000.0f;
    float spot_angle_start = 1.0471976f; // radians
    float spot_angle_end = 1.2217305f;
    float falloff_exponent = 1.0f;
};
static_assert(sizeof(LightValues) == 15 * sizeof(float));

struct LightDerived {
    float far_range_squared = 0.0f;
    float inverse_far_range_squared = 0.0f;
    float total_intensity = 0.0f;
};

class Texture;

// Six sides of (r, g, b, w).
using AmbientCube = std::array<std::array<float, 4>, 6>;

class Light : public ScriptReference<Light, Object3D> {
public:
    static constexpr const char* TYPE_NAME = "Light";
    static constexpr uint32_t TYPE_ID = 0xFFA13B80;
    static constexpr uint32_t FREEZE_VALUES = 4;
    enum Kind : uint32_t { OMNI = 1, SPOT = 2, DIRECTIONAL = 3, CLIPPED_OMNI = 4, AMBIENT_CUBE = 5 };
    // Bit 4 is set by default and after every load, and never cleared.
    enum Flag : uint32_t { SHADOW_CASTER = 2, ALWAYS_SET = 4, SPECULAR = 8, SOFT_SHADOW_CASTER = 0x40 };

    Light();
    // Every field; the derived values are copied, not recomputed.
    Light(const Light& other);
    Light& operator=(const Light&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Object3D::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    // Object3D's script methods, then the class's own.
    static void register_script_methods(script::ClassBinding<Light>& binding);

    PersistentObject* clone() override { return new Light(*this); }
    // The node record, then enabled (byte), kind, colour (4 floats), near,
    // far, spot start, spot end (radians) and flags.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // Links like a node; the flags read are then replaced by 4.
    void post_load() override;
    // The node's channels, then colour (2, unless set by script), multiplier
    // (3), far range (4), spot start (5) and end (6). Each channel evaluated
    // raises the change counter; the derived values follow when it differs
    // from the applied counter.
    void apply_controllers() override;
    void freeze(uint32_t flags) override;

    // Recomputes the derived values and schedules them for the render side.
    void update_shader_values();

    bool enabled() const { return _enabled; }
    void set_enabled(bool enabled);
    float multiplier() const { return _values.multiplier; }
    void set_multiplier(float multiplier);
    float specular_multiplier() const { return _values.specular_multiplier; }
    void set_specular_multiplier(float multiplier);
    float falloff_exponent() const { return _values.falloff_exponent; }
    void set_falloff_exponent(float exponent);
    float near_range() const { return _values.near_range; }
    void set_near_range(float range);
    float far_range() const { return _values.far_range; }
    void set_far_range(float range);
    Vector3 color() const { return {_values.color[0], _values.color[1], _values.color[2]}; }
    // Also marks the colour as the script's: the colour channel stops applying.
    void set_color(const Vector3& color);
    bool color_set_by_script() const { return _color_set; }
    // Degrees outside, radians inside.
    float spot_angle_start() const { return _values.spot_angle_start * 57.295776f; }
    void set_spot_angle_start(float degrees);
    float spot_angle_end() const { return _values.spot_angle_end * 57.295776f; }
    void set_spot_angle_end(float degrees);

    uint32_t kind() const { return _kind; }
    void set_kind(uint32_t kind) { _kind = kind; }
    // The properties word (the flag bits).
    uint32_t flags() const { return _flags; }
    // Kind and flag words joined by "|"; flags are only added, the last kind
    // wins. Neither the derived values nor the render copy change.
    void set_properties(const std::string& text);
    std::string properties() const;

    // Sides 0 to 5; any other index is a failed check. Neither the derived
    // values nor the render copy change.
    Vector3 ambient_cube_side(uint32_t index) const;
    void set_ambient_cube_side(uint32_t index, const Vector3& color);
    const AmbientCube& ambient_cube() const { return _cube; }
    // All six sides with their fourth values.
    void set_ambient_cube(const AmbientCube& cube) { _cube = cube; }

    // Set by the scene loader for projected lights; not owned.
    Texture* projection_texture() const { return _projection_texture; }
    void set_projection_texture(Texture* texture);

    // One matrix per shadow split. The list grows to take the index and never
    // shrinks; a negative index is a failed check.
    void set_shadow_projection(int32_t index, const Matrix4& projection);
    const std::vector<Matrix4>& shadow_projections() const { return _shadow_projections; }

    uint32_t change_counter() const { return _change_counter; }
    uint32_t applied_counter() const { return _applied_counter; }

    const LightValues& values() const { return _values; }
    const LightDerived& derived() const { return _derived; }

    // What the render thread reads.
    uint32_t render_kind() const { return *_render_kind_view; }
    const LightValues& render_values() const { return *_render_values_view; }
    Texture* render_projection_texture() const { return *_render_texture_view; }
    const LightDerived& render_derived() const { return *_render_derived_view; }

private:
    struct RenderCopy {
        uint32_t kind = OMNI;
        LightValues values;
        Texture* projection_texture = nullptr;
        LightDerived derived;
    };

    void point_render_views();
    void derive_ranges();

    uint32_t _kind = OMNI;
    LightValues _values;
    LightDerived _derived;
    uint32_t _flags = ALWAYS_SET;
    bool _enabled = true;
    uint32_t _change_counter = 0;
    uint32_t _applied_counter = 0;
    bool _color_set = false;
    Texture* _projection_texture = nullptr;
    AmbientCube _cube{};
    std::vector<Matrix4> _shadow_projections;
    RenderCopy _render;
    const uint32_t* _render_kind_view = nullptr;
    const LightValues* _render_values_view = nullptr;
    Texture* const* _render_texture_view = nullptr;
    const LightDerived* _render_derived_view = nullptr;
};

} // namespace kvl
