#pragma once
// InstanceParameters: what one instance struct gathers per instance for a
// batched draw. The declarations come from the instance-struct file; before
// every draw `fill` appends one value per instance to named lists (vector,
// matrix, float), which the shader reads through the custom-parameter
// queries. Other custom queries go to the first instance's own source.
// Emptying keeps names, order and storage, so later frames append without
// allocating once the arrays have reached their size.
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvl {
class Node;
struct RenderAtom;
} // namespace kvl

namespace kvl::atombatcher {

class InstanceParameters : public CustomSP {
public:
    static constexpr uint32_t TYPE_ID = 0x1A7B4C21;

    enum Kind : uint32_t {
        WORLD_TM = 0,
        AMBIENT_CUBE = 1,
        DIFFUSE_COLOR = 2,
        BONES = 3,
        SCALAR = 4,
        VECTOR3 = 5,
        MATRIX4 = 6,
    };
    struct Declaration {
        idstring name;
        uint32_t kind = 0;
        int32_t value = 0;
    };
    struct TextureEntry {
        idstring name;
        const Texture* texture = nullptr;
    };

    template <class T>
    using ValueList = std::vector<std::pair<idstring, std::vector<T>>>;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || CustomSP::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Reads `instances_per_batch` and the variables of one instance_struct
    // element in document order; an unknown type logs its line and is skipped.
    void load_xml(const Node& element, idstring struct_name);

    // One value per instance and declaration, in instance order; the texture
    // entries then take the fallback's texture of their name.
    void fill(CustomSP* fallback, const std::vector<const RenderAtom*>& instances);

    const Vector3* vector3_list(idstring name, uint32_t& count) override;
    const Matrix4* matrix4_list(idstring name, uint32_t& count) override;
    const float* scalar_list(idstring name, uint32_t& count) override;
    float scalar(idstring name) override;
    const Vector3& vector(idstring name) override;
    const Matrix4& matrix(idstring name) override;
    const Texture* texture(idstring name) override;
    uint32_t state(idstring name) override;
    uint32_t variable_type(idstring) override { return VARIABLE_NONE; }

    int32_t instances_per_batch() const { return _instances_per_batch; }
    void set_instances_per_batch(int32_t count) { _instances_per_batch = count; }
    // Whether the struct named a positive `instances_per_batch`.
    bool batches() const { return _instances_per_batch > 0; }
    const std::vector<Declaration>& declarations() const { return _declarations; }
    std::vector<Declaration>& declarations() { return _declarations; }
    const std::vector<TextureEntry>& textures() const { return _textures; }
    std::vector<TextureEntry>& textures() { return _textures; }
    CustomSP* fallback() const { return _fallback; }

    ValueList<Vector3>& vector_values() { return _vectors; }
    ValueList<Matrix4>& matrix_values() { return _matrices; }
    ValueList<float>& float_values() { return _floats; }

    void clear_vector_values();
    void clear_matrix_values();
    void clear_float_values();
    // In the order vector, matrix, float: what gathering a frame does first.
    void clear_values();

private:
    std::vector<Declaration> _declarations;
    int32_t _instances_per_batch = 0;
    ValueList<Vector3> _vectors;
    ValueList<Matrix4> _matrices;
    ValueList<float> _floats;
    std::vector<TextureEntry> _textures;
    CustomSP* _fallback = nullptr;
};

} // namespace kvl::atombatcher
