#pragma once
// Variables for the material tests: each holds its value; a cloning one
// copies itself and counts live copies.
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

namespace kvl::test {

inline int live_held_variables = 0;

template <class T, class Stored = std::remove_cvref_t<T>>
class HeldVariable : public CustomShaderVariable<T> {
public:
    explicit HeldVariable(Stored v = Stored(), bool clones = false) : held(v), _clones(clones) { ++live_held_variables; }
    HeldVariable(const HeldVariable& other) : CustomShaderVariable<T>(other), held(other.held), _clones(other._clones) {
        ++live_held_variables;
    }
    ~HeldVariable() override { --live_held_variables; }

    CustomShaderVariable<T>* clone() override { return _clones ? new HeldVariable(*this) : nullptr; }
    T value() override { return held; }
    void set_from_script(lua_State* L, int index) override {
        if constexpr (std::is_same_v<Stored, float>)
            held = static_cast<float>(lua_tonumber(L, index));
    }

    Stored held;

private:
    bool _clones;
};

using HeldScalar = HeldVariable<float>;
using HeldVector3 = HeldVariable<const Vector3&>;
using HeldMatrix4 = HeldVariable<const Matrix4&>;
using HeldTexture = HeldVariable<const Texture*>;
using HeldState = HeldVariable<unsigned int>;

} // namespace kvl::test
