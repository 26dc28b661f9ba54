#pragma once
// Reading a body or phantom node of an object description into the object
// file's body database.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <unordered_map>

namespace kvl {
class Archive;
class Node;
class PersistentObject;
} // namespace kvl

class BodyDatabase;

// Only "body" and "phantom" nodes: a builder reads the node against the
// objects, makes its shapes (meshes from the cooked file when it is open)
// and joins the database; one that fails is dropped. Returns the number of
// builders before the call.
int32_t add_body_description(BodyDatabase& database, const kvl::Node& node,
                             const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
                             kvl::Archive& cooked);
