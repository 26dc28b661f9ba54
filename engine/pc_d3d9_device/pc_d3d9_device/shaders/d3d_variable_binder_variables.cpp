// The bind functions of "ref_" constants (the drawn item's custom variables) and
// "GLOBAL_" constants (the rendering environment's global material configuration).
#include "pc_d3d9_device/shaders/d3d_variable_binder_functions.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/maths/matrix4.h"

#include <algorithm>

namespace kvl::wd3d::binder_functions {

namespace {

static_assert(sizeof(Vector3) == 3 * sizeof(float), "lists of vectors go to the table as packed floats");
static_assert(sizeof(Matrix4) == 16 * sizeof(float), "lists of matrices go to the table one after the other");

CustomSP* variable_item_source(Binder& binder) { return binder.source()->custom_source(); }

CustomSP* variable_global_source(Binder&) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    return environment ? environment->global_material_configuration : nullptr;
}

// An item without a custom part writes zeros (identity for matrices, no texture); while
// the environment has no global source the global constants write nothing.
template <bool Global>
struct VariableFunctions {
    static CustomSP* custom(Binder& binder) {
        return Global ? variable_global_source(binder) : variable_item_source(binder);
    }

    static void scalar(Binder& binder, const Entry& entry) {
        CustomSP* source = custom(binder);
        if (source || !Global)
            set_float(binder, entry, source ? source->scalar(entry.variable) : 0.0f);
    }
    static void scalar_list(Binder& binder, const Entry& entry) {
        if (CustomSP* source = custom(binder)) {
            uint32_t count = 0;
            const float* values = source->scalar_list(entry.variable, count);
            count = std::min(count, entry.element_count);
            if (values && count > 0)
                set_floats(binder, entry, values, count);
        }
    }
    static void vector(Binder& binder, const Entry& entry) {
        CustomSP* source = custom(binder);
        if (!source && Global)
            return;
        const Vector3 value = source ? source->vector(entry.variable) : Vector3();
        const float values[3] = {value.x, value.y, value.z};
        set_floats(binder, entry, values, 3);
    }
    static void vector_list(Binder& binder, const Entry& entry) {
        if (CustomSP* source = custom(binder)) {
            uint32_t count = 0;
            const Vector3* values = source->vector3_list(entry.variable, count);
            count = std::min(count, entry.element_count);
            if (values && count > 0)
                set_floats(binder, entry, &values[0].x, 3 * count);
        }
    }
    static void matrix(Binder& binder, const Entry& entry) {
        CustomSP* source = custom(binder);
        if (source || !Global)
            set_matrix(binder, entry, source ? source->matrix(entry.variable) : Matrix4::identity());
    }
    static void matrix_list(Binder& binder, const Entry& entry) {
        if (CustomSP* source = custom(binder)) {
            uint32_t count = 0;
            const Matrix4* values = source->matrix4_list(entry.variable, count);
            count = std::min(count, entry.element_count);
            if (values)
                set_matrices(binder, entry, values, count);
        }
    }
    static void texture(Binder& binder, const Entry& entry) {
        CustomSP* source = custom(binder);
        if (!source && Global)
            return;
        // The device binds the engine texture; it never changes it through the lookup.
        Texture* texture = source ? const_cast<Texture*>(source->texture(entry.variable)) : nullptr;
        binder.device()->bind_texture(entry.register_index, texture, binder.source());
    }

    static D3DVariableBinder::BindFunction choose(d3d9::D3DXPARAMETER_CLASS parameter_class,
                                                  d3d9::D3DXPARAMETER_TYPE type, uint32_t element_count) {
        using namespace d3d9;
        const bool single = element_count == 1;
        switch (parameter_class) {
        case D3DXPC_SCALAR: return single ? scalar : scalar_list;
        case D3DXPC_VECTOR: return single ? vector : vector_list;
        case D3DXPC_MATRIX_ROWS:
        case D3DXPC_MATRIX_COLUMNS: return single ? matrix : matrix_list;
        case D3DXPC_OBJECT: return type >= D3DXPT_SAMPLER && type <= D3DXPT_SAMPLERCUBE ? texture : nullptr;
        default: return nullptr;
        }
    }
};

} // namespace

D3DVariableBinder::BindFunction variable_function(bool global, d3d9::D3DXPARAMETER_CLASS parameter_class,
                                                  d3d9::D3DXPARAMETER_TYPE type, uint32_t element_count) {
    return global ? VariableFunctions<true>::choose(parameter_class, type, element_count)
                  : VariableFunctions<false>::choose(parameter_class, type, element_count);
}

} // namespace kvl::wd3d::binder_functions
