#pragma once
// What a "rope" element of an object description says about one rope.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kvl {
class Model;
class Node;
class PersistentObject;
} // namespace kvl

struct RopeDescription {
    kvl::idstring name;
    kvl::idstring orientation_object;
    // The model whose render flags the rope copies; null when none is named.
    kvl::Model* template_model = nullptr;
    kvl::idstring material;
    float texture_period = 0.0f;
    int32_t subdivision = 0;
    float radius = 0.0f;
    float near_lod_distance = 0.0f;
    float far_lod_distance = 0.0f;
    bool put_origo_first = false;
};

// Reads the element against the korvel objects. A radius that is not a
// finite number of at least 0, a period that is not above 0 or fewer than 3
// sides log ERR and give no description: the mesh could not be built.
std::unique_ptr<RopeDescription> read_rope_description(
    const kvl::Node& node, const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
    const std::string& file_name);
