#pragma once
// Sound categories by name; their ramps and levels come with the categories'
// own work.
#include "korvelx/collections/idstring.h"

#include <map>

namespace openal {

struct Category {
    kvl::idstring name;
};

using CategoryTable = std::map<kvl::idstring, Category>;

} // namespace openal
