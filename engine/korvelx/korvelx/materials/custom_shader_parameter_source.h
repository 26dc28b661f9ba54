#pragma once
// A data-driven custom shader-parameter source: any number of named variables
// of five kinds, kept in one map per kind plus an index of name to kind, and
// a playback clock that shaders read as "time" and "delta_time".
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/timers/ramped_value.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvl {

// The variables of one kind. A map that was filled by copying another owns
// its variables (`_copy`); otherwise it only refers to them.
template <class T>
class VariableMap {
public:
    using Variable = CustomShaderVariable<T>;
    using Entry = std::pair<idstring, Variable*>;

    explicit VariableMap(bool copy) : _copy(copy) {}
    VariableMap(const VariableMap&) = delete;
    VariableMap& operator=(const VariableMap&) = delete;
    ~VariableMap() { release(); }

    // Removes every entry, deleting the owned ones.
    void release() {
        if (_copy)
            for (auto& [name, variable] : _entries)
                if (!variable->is_embedded())
                    delete variable;
        _entries.clear();
        for (Variable* variable : _patched)
            delete variable;
        _patched.clear();
    }
    // Appends clones of the other map's variables (the variable itself when it
    // does not clone); only a copy may do so.
    void copy_from(const VariableMap& other);

    Variable* find(idstring name) const {
        for (const auto& [n, variable] : _entries)
            if (n == name)
                return variable;
        return nullptr;
    }
    void set(idstring name, Variable* variable) {
        for (auto& entry : _entries)
            if (entry.first == name) {
                entry.second = variable;
                return;
            }
        _entries.emplace_back(name, variable);
    }

    // Puts the map's own variable in the place of entry i; the one it
    // replaces goes when the map owned it.
    void replace(size_t i, Variable* own) {
        Variable*& slot = _entries[i].second;
        if (!_copy)
            _patched.push_back(own);
        else if (!slot->is_embedded())
            delete slot;
        slot = own;
    }

    std::vector<Entry>& entries() { return _entries; }
    const std::vector<Entry>& entries() const { return _entries; }
    bool is_copy() const { return _copy; }
    void set_copy(bool copy) { _copy = copy; }

private:
    std::vector<Entry> _entries;
    bool _copy;
    // Variables of the map's own in a map that otherwise refers to another
    // source's: the clones patched into a shared copy.
    std::vector<Variable*> _patched;
};

class CustomShaderParameterSource : public CustomSP,
                                    public PersistentObject,
                                    public ScriptReference<CustomShaderParameterSource> {
public:
    static constexpr uint32_t TYPE_ID = 0x5DE610B1;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr const char* TYPE_NAME = "CustomShaderParameterSource";

    // The clock read as "time".
    class TimeVariable : public ScalarVariable {
    public:
        explicit TimeVariable(CustomShaderParameterSource* source) : _source(source) {}
        float value() override;
        void set_from_script(lua_State*, int) override {}
        bool is_embedded() const override { return true; }

    private:
        CustomShaderParameterSource* _source;
    };
    // The clock's step this frame, 0 while it is stopped.
    class DeltaTimeVariable : public ScalarVariable {
    public:
        explicit DeltaTimeVariable(CustomShaderParameterSource* source) : _source(source) {}
        float value() override;
        void set_from_script(lua_State*, int) override {}
        bool is_embedded() const override { return true; }

    private:
        CustomShaderParameterSource* _source;
    };

    CustomShaderParameterSource();
    // A deep copy: the variables that clone are cloned, the rest shared.
    CustomShaderParameterSource(const CustomShaderParameterSource& other);
    CustomShaderParameterSource& operator=(const CustomShaderParameterSource&) = delete;
    ~CustomShaderParameterSource() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == SCRIPT_REFERENCE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    void add_variable(idstring name, ScalarVariable* variable);
    void add_variable(idstring name, Vector3Variable* variable);
    void add_variable(idstring name, TextureVariable* variable);
    void add_variable(idstring name, Matrix4Variable* variable);
    void add_variable(idstring name, StateVariable* variable);

    uint32_t variable_type(idstring name) override;
    float scalar(idstring name) override;
    const Vector3& vector(idstring name) override;
    const Matrix4& matrix(idstring name) override;
    const Texture* texture(idstring name) override;
    uint32_t state(idstring name) override;

    // Lets the variable of the name convert the Lua value at index; a name the
    // source does not have is ignored.
    void set_variable(idstring name, lua_State* L, int index);
    // Takes over the other source's name, clock, kind index and variables:
    // cloned into owned maps when `copy`, else shared by maps that own nothing.
    // "time" and "delta_time" are then this source's own again.
    void copy_variables(const CustomShaderParameterSource& source, bool copy);
    // True when this source's variables are found in the other with equal values.
    bool same_variables(CustomShaderParameterSource& other);
    // Pushes the value of the variable for a script (nil, with an ERR line,
    // for a texture, a state or an unknown name); answers its stack slot.
    int push_variable(lua_State* L, idstring name);

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override;
    void patch_references(CloneMapping& mapping) override;

    RampedValue& clock() { return _clock; }
    const std::vector<std::pair<idstring, uint32_t>>& kind_index() const { return _kind_index; }
    VariableMap<const Vector3&>* vector3_map() const { return _vector3_map; }
    VariableMap<float>* scalar_map() const { return _scalar_map; }
    VariableMap<const Texture*>* texture_map() const { return _texture_map; }
    VariableMap<const Matrix4&>* matrix4_map() const { return _matrix4_map; }
    VariableMap<unsigned int>* state_map() const { return _state_map; }

    // Script clock control.
    float script_time();
    void set_time(float t);
    void play(float speed);
    void pause();
    void stop();
    bool is_playing();

    static void register_script_methods(script::ClassBinding<CustomShaderParameterSource>& binding);

private:
    void set_kind(idstring name, uint32_t kind);
    void add_time_variables();

    VariableMap<const Vector3&>* _vector3_map = nullptr;
    VariableMap<float>* _scalar_map = nullptr;
    VariableMap<const Texture*>* _texture_map = nullptr;
    VariableMap<const Matrix4&>* _matrix4_map = nullptr;
    VariableMap<unsigned int>* _state_map = nullptr;
    std::vector<std::pair<idstring, uint32_t>> _kind_index;
    RampedValue _clock;
    TimeVariable _time_variable{this};
    DeltaTimeVariable _delta_time_variable{this};
};

} // namespace kvl
