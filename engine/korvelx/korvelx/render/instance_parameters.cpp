#include "korvelx/render/instance_parameters.h"

#include "korvelx/geometry/bones.h"
#include "korvelx/config/node.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/materials/matrix_blending_sp.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstdlib>

namespace kvl::atombatcher {

namespace {

template <class T>
void empty_instance_value_arrays(InstanceParameters::ValueList<T>& list) {
    for (auto& entry : list)
        entry.second.resize(0);
}

template <class T>
std::vector<T>& instance_value_list(InstanceParameters::ValueList<T>& lists, idstring name) {
    for (auto& entry : lists)
        if (entry.first == name)
            return entry.second;
    lists.push_back({name, {}});
    return lists.back().second;
}

template <class T>
const T* instance_list_answer(InstanceParameters::ValueList<T>& lists, idstring name, uint32_t& count) {
    for (auto& entry : lists)
        if (entry.first == name) {
            count = static_cast<uint32_t>(entry.second.size());
            return entry.second.data();
        }
    // Every absent name answers the one shared empty list.
    static const std::vector<T> none;
    count = 0;
    return none.data();
}

const ModelAtomParameters* instance_model_parameters(ShaderParameterSource* source) {
    return dynamic_cast<const ModelAtomParameters*>(source);
}

Matrix4 instance_world(ShaderParameterSource* source) {
    if (!source)
        return Matrix4::identity();
    if (TransformSP* transform = source->transform_source())
        return transform->world();
    if (const ModelAtomParameters* model = instance_model_parameters(source); model && model->model)
        return model->model->render_world_transform();
    return Matrix4::identity();
}

LightSP* instance_light(ShaderParameterSource* source) { return source ? source->light_source() : nullptr; }

void instance_bones(ShaderParameterSource* source, int32_t most, std::vector<Matrix4>& out) {
    if (!source || most <= 0)
        return;
    if (MatrixBlendingSP* blending = source->matrix_blending_source()) {
        const std::vector<const Matrix4*>& matrices = blending->matrices();
        for (size_t i = 0; i < matrices.size() && i < static_cast<size_t>(most); ++i)
            out.push_back(matrices[i] ? *matrices[i] : Matrix4::identity());
        return;
    }
    const ModelAtomParameters* model = instance_model_parameters(source);
    if (model && model->model && model->model->bones()) {
        const std::vector<Matrix4>& matrices = model->model->bones()->skin_matrices();
        const size_t n = std::min(matrices.size(), static_cast<size_t>(most));
        out.insert(out.end(), matrices.begin(), matrices.begin() + static_cast<ptrdiff_t>(n));
    }
}

} // namespace

void InstanceParameters::clear_vector_values() { empty_instance_value_arrays(_vectors); }
void InstanceParameters::clear_matrix_values() { empty_instance_value_arrays(_matrices); }
void InstanceParameters::clear_float_values() { empty_instance_value_arrays(_floats); }

void InstanceParameters::clear_values() {
    clear_vector_values();
    clear_matrix_values();
    clear_float_values();
}

void InstanceParameters::load_xml(const Node& element, idstring struct_name) {
    static const idstring instances_key("instances_per_batch"), variable_tag("variable"), type_key("type"),
        name_key("name"), value_key("value"), texture_type("texture");
    static const idstring kind_names[] = {idstring("world_tm"), idstring("ambient_cube"), idstring("diffuse_color"),
                                          idstring("bones"),    idstring("scalar"),       idstring("vector3"),
                                          idstring("matrix4")};
    _instances_per_batch = std::atoi(element.parameter(instances_key).c_str());
    for (const Node& variable : element.children()) {
        if (variable.name() != variable_tag)
            continue;
        const idstring type = variable.parameter_id(type_key);
        const idstring name = variable.parameter_id(name_key);
        if (type == texture_type) {
            _textures.push_back({name, nullptr});
            continue;
        }
        const auto* kind = std::find(std::begin(kind_names), std::end(kind_names), type);
        if (kind == std::end(kind_names)) {
            log_err << "[InstanceParameter::load_xml] Unknown variable type: " << type.c_str()
                    << " found in instance_struct: " << struct_name.c_str() << std::endl;
            continue;
        }
        _declarations.push_back({name, static_cast<uint32_t>(kind - std::begin(kind_names)),
                                 std::atoi(variable.parameter(value_key).c_str())});
    }
}

void InstanceParameters::fill(CustomSP* fallback, const std::vector<const RenderAtom*>& instances) {
    static const idstring world_name("world_tm"), ambient_name("ambient_cube"), diffuse_name("diffuse_color"),
        opacity_name("diffuse_opacity"), bones_name("bones");
    _fallback = fallback;
    clear_values();
    for (const RenderAtom* instance : instances) {
        ShaderParameterSource* source = instance->parameters;
        for (const Declaration& declaration : _declarations) {
            switch (declaration.kind) {
            case WORLD_TM:
                instance_value_list(_matrices, world_name).push_back(instance_world(source));
                break;
            case AMBIENT_CUBE: {
                LightSP* light = instance_light(source);
                const float* cube = light ? light->ambient_cube() : nullptr;
                std::vector<Vector3>& list = instance_value_list(_vectors, ambient_name);
                for (int side = 0; side < 6; ++side)
                    list.push_back(cube ? Vector3{cube[side * 4], cube[side * 4 + 1], cube[side * 4 + 2]} : Vector3{});
                break;
            }
            case DIFFUSE_COLOR: {
                LightSP* light = instance_light(source);
                const float* colour = light ? light->diffuse_color() : nullptr;
                instance_value_list(_vectors, diffuse_name)
                    .push_back(colour ? Vector3{colour[0], colour[1], colour[2]} : Vector3{});
                instance_value_list(_floats, opacity_name).push_back(colour ? colour[3] : 0.0f);
                break;
            }
            case BONES:
                instance_bones(source, declaration.value, instance_value_list(_matrices, bones_name));
                break;
            case SCALAR:
            case VECTOR3:
            case MATRIX4: {
                CustomSP* own = source ? source->custom_source() : nullptr;
                if (declaration.kind == SCALAR)
                    instance_value_list(_floats, declaration.name).push_back(own ? own->scalar(declaration.name) : 0.0f);
                else if (declaration.kind == VECTOR3)
                    instance_value_list(_vectors, declaration.name)
                        .push_back(own ? own->vector(declaration.name) : Vector3{});
                else
                    instance_value_list(_matrices, declaration.name)
                        .push_back(own ? own->matrix(declaration.name) : Matrix4::identity());
                break;
            }
            default:
                break;
            }
        }
    }
    for (TextureEntry& entry : _textures)
        entry.texture = fallback ? fallback->texture(entry.name) : nullptr;
}

const Vector3* InstanceParameters::vector3_list(idstring name, uint32_t& count) {
    return instance_list_answer(_vectors, name, count);
}
const Matrix4* InstanceParameters::matrix4_list(idstring name, uint32_t& count) {
    return instance_list_answer(_matrices, name, count);
}
const float* InstanceParameters::scalar_list(idstring name, uint32_t& count) {
    return instance_list_answer(_floats, name, count);
}
float InstanceParameters::scalar(idstring name) { return _fallback ? _fallback->scalar(name) : CustomSP::scalar(name); }
const Vector3& InstanceParameters::vector(idstring name) {
    return _fallback ? _fallback->vector(name) : CustomSP::vector(name);
}
const Matrix4& InstanceParameters::matrix(idstring name) {
    return _fallback ? _fallback->matrix(name) : CustomSP::matrix(name);
}
const Texture* InstanceParameters::texture(idstring name) {
    for (const TextureEntry& entry : _textures)
        if (entry.name == name)
            return entry.texture;
    return nullptr;
}
uint32_t InstanceParameters::state(idstring name) { return _fallback ? _fallback->state(name) : CustomSP::state(name); }

} // namespace kvl::atombatcher
