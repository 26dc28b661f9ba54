#pragma once
// The query interface through which the render device reads named shader
// variables, the variable objects that compute or hold their values, and the
// per-class kind index for owners whose variables are fixed by their class.
#include "korvelx/objects/clonable.h"
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct lua_State;

namespace kvl {

class CloneMapping;
struct Matrix4;
class ReferenceCollector;
class Texture;
struct Vector3;

// Kind codes of shader variables.
enum CustomVariableKind : uint32_t {
    VARIABLE_SCALAR = 0,
    VARIABLE_VECTOR3 = 1,
    VARIABLE_MATRIX4 = 2,
    VARIABLE_TEXTURE = 3,
    VARIABLE_STATE = 4,
    VARIABLE_VECTOR3_LIST = 5,
    VARIABLE_MATRIX4_LIST = 6,
    VARIABLE_SCALAR_LIST = 7,
    VARIABLE_NONE = 8,
};

class CustomSP : public RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0x65956DF7;

    ~CustomSP() override = default;
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }

    // List-valued variables; `count` receives the number of elements. A
    // source that does not serve a getter fails a check naming the kind and
    // the variable ("[CustomSP] Failed finding scalar variable: NAME").
    virtual const Vector3* vector3_list(idstring name, uint32_t& count);
    virtual const Matrix4* matrix4_list(idstring name, uint32_t& count);
    virtual const float* scalar_list(idstring name, uint32_t& count);
    virtual float scalar(idstring name);
    virtual const Vector3& vector(idstring name);
    virtual const Matrix4& matrix(idstring name);
    virtual const Texture* texture(idstring name);
    virtual uint32_t state(idstring name);
    // The kind code of the name, VARIABLE_NONE when it has none.
    virtual uint32_t variable_type(idstring name) = 0;
};

// Several sources asked as one: a name is answered by the first source that
// knows it, chosen once and remembered, so a source appended later never
// takes a name over. A name no source knows fails a check (its kind is never
// VARIABLE_NONE). The sources are not owned. One thread uses it at a time.
class CustomSPCombiner : public CustomSP {
public:
    static constexpr uint32_t TYPE_ID = 0x5B95473E;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || CustomSP::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    void append(CustomSP* source) { _sources.push_back(source); }
    // A model's atom lets go of a layer or takes its new material's base:
    // the choices made so far no longer hold.
    void remove(CustomSP* source);
    void replace_first(CustomSP* source);
    const std::vector<CustomSP*>& sources() const { return _sources; }
    size_t cached_names() const { return _cache.size(); }

    const Vector3* vector3_list(idstring name, uint32_t& count) override {
        return resolve(name)->vector3_list(name, count);
    }
    const Matrix4* matrix4_list(idstring name, uint32_t& count) override {
        return resolve(name)->matrix4_list(name, count);
    }
    const float* scalar_list(idstring name, uint32_t& count) override {
        return resolve(name)->scalar_list(name, count);
    }
    float scalar(idstring name) override { return resolve(name)->scalar(name); }
    const Vector3& vector(idstring name) override { return resolve(name)->vector(name); }
    const Matrix4& matrix(idstring name) override { return resolve(name)->matrix(name); }
    const Texture* texture(idstring name) override { return resolve(name)->texture(name); }
    uint32_t state(idstring name) override { return resolve(name)->state(name); }
    uint32_t variable_type(idstring name) override { return resolve(name)->variable_type(name); }

private:
    CustomSP* resolve(idstring name);

    std::map<idstring, uint32_t> _cache;
    std::vector<CustomSP*> _sources;
};

// One variable of value type T (float, const Vector3&, const Matrix4&,
// const Texture*, unsigned int).
template <class T>
class CustomShaderVariable : public Clonable {
public:
    ~CustomShaderVariable() override = default;

    virtual void collect_references(ReferenceCollector&) {}
    // A new copy owned by the caller, or null when the variable is shared.
    virtual CustomShaderVariable* clone() { return nullptr; }
    virtual void patch_references(CloneMapping&) {}
    // A new variable like this one whose references lead to their
    // counterparts in the clone operation's mapping, owned by the caller;
    // null when the operation cloned nothing it refers to.
    virtual CustomShaderVariable* patched_copy(const CloneMapping&) { return nullptr; }
    virtual void hook() {}
    virtual T value() = 0;
    // Converts the Lua value at index itself.
    virtual void set_from_script(lua_State* L, int index) = 0;
    // Embedded variables belong to their source and are never deleted through a map.
    virtual bool is_embedded() const { return false; }
};

using ScalarVariable = CustomShaderVariable<float>;
using Vector3Variable = CustomShaderVariable<const Vector3&>;
using Matrix4Variable = CustomShaderVariable<const Matrix4&>;
using TextureVariable = CustomShaderVariable<const Texture*>;
using StateVariable = CustomShaderVariable<unsigned int>;

// The kind index shared by every instance of an owner class T whose variables
// are fixed by the class. T provides
//     static std::vector<std::pair<idstring, uint32_t>> custom_variables();
// The index exists while at least one instance lives.
template <class T>
class StaticCustomSPSet : public CustomSP {
public:
    StaticCustomSPSet() { acquire(); }
    StaticCustomSPSet(const StaticCustomSPSet& other) : CustomSP(other) { acquire(); }
    StaticCustomSPSet& operator=(const StaticCustomSPSet&) { return *this; }
    ~StaticCustomSPSet() override {
        if (--s_instances == 0) {
            delete s_index;
            s_index = nullptr;
        }
    }

    uint32_t variable_type(idstring name) override {
        for (const auto& [n, kind] : *s_index)
            if (n == name)
                return kind;
        return VARIABLE_NONE;
    }

    static bool index_exists() { return s_index != nullptr; }

private:
    static void acquire() {
        if (s_instances++ == 0)
            s_index = new std::vector<std::pair<idstring, uint32_t>>(T::custom_variables());
    }

    static inline uint32_t s_instances = 0;
    static inline std::vector<std::pair<idstring, uint32_t>>* s_index = nullptr;
};

} // namespace kvl
