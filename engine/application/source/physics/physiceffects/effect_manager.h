#pragma once
// The world's physical-effect service: the definitions read from the effects
// folder, the expression environment they are compiled and evaluated in, and
// the running effects, stepped once per physics step.
#include "physics/physiceffects/effect_definitions.h"
#include "physics/physiceffects/effect_instances.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class World;

namespace PhysicsEffects {

class WaterContacts;

struct EffectHandle {
    int32_t id = 0;
    Effect* effect = nullptr;
    float start_time = 0.0f;
    std::unique_ptr<EffectInstance> instance;
};

struct EffectHandles {
    int32_t last_id = 0;
    std::vector<EffectHandle> handles;
};

class EffectManager : public PhysicEffectManagerInterface {
public:
    // The variables, by index.
    enum Variable : int32_t {
        UNIT = 0,
        UNIT_UP,
        UNIT_FORWARD,
        UNIT_RIGHT,
        SOURCE,
        SOURCE_UP,
        SOURCE_FORWARD,
        SOURCE_RIGHT,
        TARGET,
        TARGET_UP,
        TARGET_FORWARD,
        TARGET_RIGHT,
        PARAM1,
        PARAM2,
        PARAM3,
        PARAM4,
        PARAM5,
        T,
        VELOCITY,
        MASS,
        VOLUME,
        AREA,
        NUM_VARIABLES
    };
    static const char* const VARIABLE_NAMES[NUM_VARIABLES];

    // The world may be null (tests).
    explicit EffectManager(World* world);
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    void load_definitions(const std::string& directory) override;
    void parse_definition(const std::string& path);
    void unload_definitions() override;
    Action* find_action(kvl::idstring name) const;
    Shape* find_shape(kvl::idstring name, bool log) const;
    Effect* find_effect(kvl::idstring name, bool log) const;
    int32_t effect_index(kvl::idstring name) const override;
    // The empty name, with an ERR line for an index outside the effects.
    kvl::idstring effect_name(int32_t index) const override;

    int32_t play(const std::string& name, lua_State* L, int target_index, int first, int last) override;
    void set_parameter(const std::string& name, int32_t index, ps3_name_collision::Body* body, bool flag,
                       const kvl::Vector3& offset) override;
    void set_parameter(int32_t id, int32_t index, ps3_name_collision::Body* body, bool flag,
                       const kvl::Vector3& offset) override;
    void set_parameter(const std::string& name, int32_t index, lua_State* L, int stack_index) override;
    void set_parameter(int32_t id, int32_t index, lua_State* L, int stack_index) override;
    bool is_playing(Unit* unit, const std::string& name) const override;
    bool is_playing(Unit* unit) const override;
    bool is_playing(const std::string& name) const override;
    bool is_playing(int32_t id) const override;
    void stop(const std::string& name) override;
    void stop(int32_t id) override;
    void stop_unit(Unit* unit) override;
    void stop_all() override;
    void update(float dt) override;
    bool in_effect(const std::string& name, const kvl::Vector3& position) override;
    bool in_effect(int32_t id, const kvl::Vector3& position) override;
    PhysicEffectResults command(const std::string& name, const std::string& text, lua_State* L, int first,
                                int last) override;
    PhysicEffectResults command(int32_t id, const std::string& text, lua_State* L, int first, int last) override;
    void set_point_of_culling(const kvl::Vector3& position) override;
    void unset_point_of_culling() override;
    kvl::Vector3 point_of_culling() const override;

    // Compiles the text against the environment; unknown names add nothing.
    void compile(const std::string& text, Expression& program);
    float evaluate(const Expression& program) { return _environment.evaluate(program); }
    kvl::Vector3 evaluate_vector(const Expression& program) { return _environment.evaluate_vector3(program); }
    void set_variable(int32_t index, const kvl::Vector3& value);
    void set_variable(int32_t index, float value) { set_variable(index, kvl::Vector3(value, value, value)); }
    kvl::Vector3 variable(int32_t index) { return _environment.variable(_variable_slots[index]); }

    void set_parameter_of_effect(const std::string& name, int32_t index, const ParameterValue& value);
    static ParameterValue parameter_from_script(lua_State* L, int index);
    static ParameterValue parameter_from_body(ps3_name_collision::Body* body, bool flag, const kvl::Vector3& offset);

    World* world() const { return _world; }
    const std::vector<std::unique_ptr<Effect>>& effects() const { return _effects; }
    const std::vector<std::unique_ptr<Action>>& actions() const { return _actions; }
    const std::vector<std::unique_ptr<Shape>>& shapes() const { return _shapes; }
    const EffectHandles& running() const { return _running; }
    kvl::idstring current_effect_name() const { return _current_effect_name; }
    // The step time of the last update.
    float step_time() const { return _step_time; }
    // Made on first use; updated after the effects of every step.
    WaterContacts& water_contacts();
    WaterContacts* water_contacts_if_made() const { return _water_contacts.get(); }

private:
    EffectHandle* handle(int32_t id);
    const EffectHandle* handle(int32_t id) const;
    template <class Predicate>
    void stop_where(Predicate predicate);

    World* _world;
    EffectHandles _running;
    kvl::Expression _environment;
    std::map<kvl::idstring, Action*> _action_names;
    std::map<kvl::idstring, Shape*> _shape_names;
    std::map<kvl::idstring, Effect*> _effect_names;
    std::vector<std::unique_ptr<Action>> _actions;
    std::vector<std::unique_ptr<Shape>> _shapes;
    std::vector<std::unique_ptr<Effect>> _effects;
    std::vector<int32_t> _variable_slots;
    std::map<kvl::idstring, int32_t> _effect_indices;
    kvl::idstring _current_effect_name;
    bool _has_point_of_culling = false;
    kvl::Vector3 _point_of_culling;
    float _step_time = 0.0f;
    std::unique_ptr<WaterContacts> _water_contacts;
};

} // namespace PhysicsEffects
