#pragma once
// MorphTarget: blends a model between its base mesh and up to three
// expressions, each the mesh of another model with the same vertex order.
// The base model draws one stream of the base mesh's other channels and
// three streams of position, tangent and normal, one per active expression
// (spare copies of the base fill unused ones); the shader blends them with
// the weights the morph target's custom shader parameters answer. With
// threaded rendering a new list of expressions is applied when render
// state is frozen.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/utility/maths/vector3.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct lua_State;

namespace kvl {
class Model;
class Object3D;
} // namespace kvl

// A "morph_target" element: the base object and its expressions in order.
struct MorphTargetDescription {
    struct Expression {
        kvl::idstring name;
        kvl::idstring object;
    };
    kvl::idstring name;
    kvl::idstring base;
    std::vector<Expression> expressions;
};

using MorphExpressions = std::vector<std::pair<kvl::idstring, float>>;

class MorphTargetInterface {
public:
    virtual ~MorphTargetInterface() = default;
    virtual void set_expressions(const MorphExpressions& expressions) = 0;
    // Pairs (name, weight) from the argument after `first` up to `last`.
    virtual void set_expressions_from_script(lua_State* L, int first, int last) = 0;
};

class MorphTarget : public MorphTargetInterface, public kvl::RenderStateObject {
public:
    static constexpr size_t MAX_SIMULTANEOUS_BLENDS = 3;
    static constexpr uint32_t FREEZE_EXPRESSIONS = 1;

    // A CPU copy of a model's first vertex stream, as the stream of the
    // base's other channels or of one expression.
    class Geometry : public kvl::GeometryProducer {
    public:
        Geometry(kvl::Model& model, bool base, uint32_t stream);
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

        bool base() const { return _base; }
        uint32_t stream() const { return _stream; }
        void set_stream(uint32_t stream) { _stream = stream; }

    private:
        // The index of the source channel with the key, or -1.
        int source_channel(uint32_t key) const;
        // x, y, z of a float channel; zero when the source has none.
        kvl::Vector3 source_vector(uint32_t key, uint32_t vertex) const;

        bool _base;
        uint32_t _stream;
        kvl::ChannelList _channels;
        std::vector<std::vector<unsigned char>> _blocks;
        uint32_t _vertex_count = 0;
    };

    class CustomShaderParameters : public kvl::CustomSP {
    public:
        explicit CustomShaderParameters(MorphTarget& owner) : _owner(&owner) {}
        uint32_t variable_type(kvl::idstring name) override;
        const float* scalar_list(kvl::idstring name, uint32_t& count) override;
        float scalar(kvl::idstring name) override;

    private:
        MorphTarget* _owner;
    };

    // Finds the scene model's objects by name (null when none).
    using ObjectLookup = std::function<kvl::Object3D*(kvl::idstring)>;

    MorphTarget(const MorphTargetDescription& description, const ObjectLookup& objects);
    ~MorphTarget() override;
    MorphTarget(const MorphTarget&) = delete;
    MorphTarget& operator=(const MorphTarget&) = delete;

    // An empty list stands for the base expression at weight 1.
    void set_expressions(const MorphExpressions& expressions) override;
    void set_expressions_from_script(lua_State* L, int first, int last) override;
    void freeze(uint32_t flags) override;

    const std::vector<float>& weights() const { return _weights; }
    const MorphExpressions& active_expressions() const { return _active; }
    kvl::idstring base_expression() const { return _base_expression; }
    Geometry* base_geometry() const { return _base_geometry.get(); }
    Geometry* expression_geometry(kvl::idstring name) const;
    Geometry* spare_geometry(uint32_t stream) const { return _spares[stream - 1].get(); }
    CustomShaderParameters& shader_parameters() { return _parameters; }

private:
    void apply();

    kvl::Model* _base_model = nullptr;
    std::unique_ptr<Geometry> _base_geometry;
    std::map<kvl::idstring, std::unique_ptr<Geometry>> _expressions;
    kvl::idstring _base_expression;
    std::unique_ptr<Geometry> _spares[2];
    MorphExpressions _active;
    std::vector<float> _weights{1.0f, 0.0f, 0.0f};
    CustomShaderParameters _parameters{*this};
};
