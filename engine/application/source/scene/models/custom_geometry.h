#pragma once
// CustomGeometry: a renderable whose vertices scripts write channel by
// channel (one to four floats an element). It draws as one non-indexed
// triangle list with its material. Its bounds exempt it from every
// visibility test, wherever its vertices lie. With threaded rendering the
// render side reads a copy of the channels taken when render state is
// frozen.
#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/scene/renderable_object3d.h"

#include <cstdint>
#include <map>
#include <vector>

class CustomGeometry : public kvl::ScriptReference<CustomGeometry, kvl::RenderableObject3D> {
public:
    static constexpr const char* TYPE_NAME = "CustomGeometry";
    static constexpr uint32_t TYPE_ID = 0x052D0903;
    // The id script references of drawable objects share.
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    // Render-state bit: the channels changed.
    static constexpr uint32_t FREEZE_CHANNELS = 8;

    // The device's vertex source: the layout is the channel list in the
    // order channels were added, the vertices are packed from the channels.
    class Geometry : public kvl::GeometryProducer {
    public:
        explicit Geometry(CustomGeometry& owner) : _owner(&owner) {}
        uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
        void produce(void* destination, uint32_t first, uint32_t vertices) override;

    private:
        CustomGeometry* _owner;
    };

    // The material's shader parameters with this geometry's world matrix.
    class ShaderParameters : public kvl::Material::Shader {
    public:
        ShaderParameters(CustomGeometry& owner, kvl::Material* material) : Shader(material), _owner(&owner) {}
        const kvl::Matrix4& world() override { return _owner->render_world_transform(); }
        const kvl::Matrix4& view() override { return kvl::rendered_camera().view; }
        const kvl::Matrix4& projection() override { return kvl::rendered_camera().projection; }

    private:
        CustomGeometry* _owner;
    };

    // One channel: its type (floats an element) and its elements, zero
    // where never set.
    struct Channel {
        int32_t type = kvl::CT_FLOAT1;
        std::vector<float> elements;
        uint32_t count() const { return static_cast<uint32_t>(elements.size() / static_cast<size_t>(type)); }
    };
    struct Channels {
        std::map<int32_t, Channel> by_id;
        kvl::ChannelList list;
        int32_t vertex_count = 0;
    };

    // The material is not owned and may be null: nothing is drawn then.
    CustomGeometry(kvl::idstring name, kvl::Material* material);
    ~CustomGeometry() override;
    CustomGeometry(const CustomGeometry&) = delete;
    CustomGeometry& operator=(const CustomGeometry&) = delete;

    bool is_a(uint32_t id) const override { return id == SCRIPT_REFERENCE_ID || ScriptReference::is_a(id); }
    static void register_script_methods(kvl::script::ClassBinding<CustomGeometry>& binding);

    // The channel id of the usage name, -1 when the name is not a usage.
    static int32_t usage_id(kvl::idstring name);
    // The floats an element of the type name, -1 when the name is not a type.
    static int32_t type_of(kvl::idstring name);

    // Returns the usage; a usage already added keeps its type.
    int32_t add_channel(int32_t usage, int32_t type);
    // Sets element index of the channel to the values (as many as the
    // channel's type), growing the channel with zeros as needed. A channel
    // never added, a type other than values.size() or a negative index
    // fails a check.
    void set_floats(int32_t channel, int64_t index, const std::vector<float>& values);

    kvl::Material* material() const { return _material; }
    const Channels& channels() const { return _main; }
    int32_t vertex_count() const { return _main.vertex_count; }
    const kvl::RenderAtom& atom() const { return _atom; }

    const kvl::BoundingVolume& bounding_volume() const override { return _bounds; }
    void freeze(uint32_t flags) override;
    // The template again when the template database was rebuilt, then the
    // vertex count / 3 triangles drawn.
    void render(kvl::RenderDevice& device) override;

private:
    void channels_changed();
    // Packs vertices first to first + count - 1 of the read copy.
    void produce_vertices(void* destination, uint32_t first, uint32_t count) const;

    Geometry _producer{*this};
    kvl::Material* _material;
    ShaderParameters _parameters;
    kvl::RenderAtom _atom;
    Channels _main;
    Channels _render;
    // What the render side reads: the render copy under threaded rendering.
    const Channels* _read;
    bool _dirty = true;
    uint32_t _template_generation = UINT32_MAX;
    kvl::BoundingVolume _bounds{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 8};
};
