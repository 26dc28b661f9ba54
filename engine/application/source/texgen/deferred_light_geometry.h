#pragma once
// The light geometry of deferred shading: the objects of a geometry file,
// read once for the process and shared by every modifier that names the
// file, with its named 3-D objects indexed by name.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/object_database.h"

#include <string>

namespace kvl {
class Object3D;
}

namespace tg {

struct LoadedLightGeometry {
    kvl::ObjectDatabase objects;
    // Set up once for the deferred light source (shared source attached,
    // drawn without a frustum test, immediate render state).
    bool models_prepared = false;

    kvl::Object3D* find(kvl::idstring name) const { return objects.find(name); }
};

// Reads the file into the record and indexes its named 3-D objects; a file
// that cannot be opened writes its WRN line and leaves the record empty, a
// damaged one its ERR line and what it read. An empty name does nothing.
void load_light_geometry(LoadedLightGeometry& record, const std::string& file);

// The process-wide record of the file, loaded on first request; entries are
// never removed.
LoadedLightGeometry& light_geometry(kvl::idstring file);

} // namespace tg
