#pragma once
// ShaderInputDeclaration: what a render template tells tools and scripts
// about its shader's inputs: the variables they may set (scalar, vector3 or
// texture, each with its own settings) and the vertex channels it reads.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {

class Node;

class ShaderInputDeclaration {
public:
    enum VariableType : uint8_t { TEXTURE = 0, SCALAR = 1, VECTOR3 = 2 };

    struct ShaderVariableSettingsBase {
        virtual ~ShaderVariableSettingsBase() = default;
        idstring name;
        idstring ui_name;
        idstring ui_type;
    };
    // Absent attributes read as zero (the vector settings' defaults too).
    struct ScalarVariableSettings : ShaderVariableSettingsBase {
        float min = 0.0f;
        float max = 0.0f;
        float step = 0.0f;
        float default_value = 0.0f;
    };
    struct Vector3VariableSettings : ShaderVariableSettingsBase {
        Vector3 min;
        Vector3 max;
        Vector3 step;
        Vector3 default_value;
    };
    struct TextureVariableSettings : ShaderVariableSettingsBase {
        bool expects_gamma_corrected = false;
    };

    struct Variable {
        uint8_t type = SCALAR;
        std::unique_ptr<ShaderVariableSettingsBase> settings;
    };

    struct CustomComponent {
        idstring ui_name;
        idstring unused;
        float min = 0.0f;
        float max = 0.0f;
        float step = 0.0f;
        float default_value = 0.0f;
    };
    struct Channel {
        int32_t type = 0;
        int32_t component = 0;
        // Only for custom channels.
        std::unique_ptr<std::array<CustomComponent, 4>> custom;
    };

    // Appends the variables and channels of one declaration element.
    void load(const Node& element);
    void load_vertex_declaration(const Node& element);

    std::vector<Variable> variables;
    std::vector<Channel> channels;
};

// "texture", "scalar", "vector3"; any other code reads as "scalar".
const char* variable_type_name(uint8_t type);

} // namespace kvl
