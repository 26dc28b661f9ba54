#pragma once
// The object kinds a gui definition's nodes name, made through the panel's
// creators with no settings table.
#include "korvelx/collections/idstring.h"

namespace gui {

class Object;
class Panel;

// A new child of the kind named, or null for a name that is no object kind.
Object* create_node_object(Panel& panel, kvl::idstring kind);

} // namespace gui
