#pragma once
// One kind of mark: its textures and render template, its pool, its spacing,
// its variations of shape, colour and life, an optional unit spawned where it
// lands and an optional alpha-level fade. A decal surface asks it to project
// one decal onto one mesh; the type picks the request's variation, places its
// projector, runs the mesh's triangles in the decal's box through it into the
// type's producer and registers the result.
#include "decals/alpha_level_producer.h"
#include "decals/decal_producer.h"
#include "decals/decal_projector.h"
#include "decals/decal_request.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/materials/texture_handles.h"
#include "korvelx/utility/maths/aabb.h"
#include "korvelx/utility/rtti.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class Node;
class XMLNode;
} // namespace kvl

struct DecalVariation {
    DecalVariationRecord record;
    // Keeps the frames the record's weak reference points at.
    std::shared_ptr<const kvl::TextureAnimationFrames> texture_animation;
    DecalProjector projector;
    bool alpha_level = false;
    float alpha_start = 0.0f;
    float alpha_fade_in = 0.0f;
    float alpha_threshold = 0.0f;
};

class DecalType : public kvl::RTTI {
public:
    static constexpr uint32_t TYPE_ID = 0xB1FA3B28;
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }

    // The triangles of one mesh that reach into a world box.
    class TriangleProducer {
    public:
        virtual void produce(const kvl::AABB& box, kvl::Collector<decal_producer::Triangle>& collector) = 0;
        virtual ~TriangleProducer() = default;
    };

    DecalType() = default;
    // Leaves the manager's lists and gives its decals back to the pool.
    ~DecalType() override;
    DecalType(const DecalType&) = delete;
    DecalType& operator=(const DecalType&) = delete;

    // One "decal_type" element of the decals file. Throws "Unknown decal
    // pool " when its pool is missing.
    void load(const kvl::XMLNode& element);
    // One decal of the request's variation onto one mesh; the projector's
    // nearest distance (NO_HIT when nothing was accepted).
    float project(kvl::Object3D* object, const kvl::Vector3& position, const kvl::Vector3& direction,
                  const kvl::Vector3& up, TriangleProducer& triangles, DecalRequest& request);
    void activate();
    void deactivate();

    kvl::idstring name() const { return _name; }
    kvl::idstring unit() const { return _unit; }
    int32_t creation_number() const { return _creation_number; }
    DecalProducer& producer() { return *_producer; }
    AlphaLevelProducer* alpha_level_producer() { return _alpha_level.get(); }
    const std::vector<DecalVariation>& variations() const { return _variations; }
    // The variation a request's first seed picks.
    uint32_t variation_index(uint32_t seed) const;

private:
    void read_variation(const kvl::Node& node, const kvl::XMLNode& element, const kvl::Node* type_node,
                        DecalVariation& variation);
    void add_variation(const DecalVariation& variation);

    std::unique_ptr<DecalProducer> _producer;
    std::unique_ptr<AlphaLevelProducer> _alpha_level;
    std::vector<DecalVariation> _variations;
    kvl::idstring _name;
    kvl::idstring _unit;
    kvl::TextureHandles _textures;
    int32_t _creation_number = 0;
};
