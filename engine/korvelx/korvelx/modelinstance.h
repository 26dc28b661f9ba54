#pragma once
// ModelInstance: one drawn instance of a model as the atom batcher sees it:
// the shader-parameter source that its batch's render scope forwards to,
// and the render template that overrides the atom's own.
#include <cstdint>

namespace kvl {

class RenderTemplate;
class ShaderParameterSource;

class ModelInstance {
public:
    explicit ModelInstance(ShaderParameterSource* shader_parameters = nullptr) : _shader_parameters(shader_parameters) {}

    ShaderParameterSource* shader_parameters() const { return _shader_parameters; }
    // A null template is refused with a failed check.
    void set_render_template_override(RenderTemplate* rt);
    RenderTemplate* render_template_override() const { return _template_override; }

private:
    ShaderParameterSource* _shader_parameters;
    RenderTemplate* _template_override = nullptr;
};

} // namespace kvl
