#include "texgen/deferred_light_geometry.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <map>
#include <memory>
#include <ostream>

namespace tg {

void load_light_geometry(LoadedLightGeometry& record, const std::string& file) {
    if (file.empty())
        return;
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    kvl::Archive archive;
    try {
        if (files && files->exists(file))
            archive = files->open(file, "r", "", 0);
    } catch (const std::exception&) {
        archive = kvl::Archive();
    }
    if (!kvl::is_valid_archive(archive)) {
        kvl::log_wrn << "[DeferredShadingModifier::ModelLoader] Failed loading korvel file: " << file << std::endl;
        return;
    }
    // A damaged file keeps what was read before the damage.
    try {
        record.objects.load_content(archive);
    } catch (const std::exception& error) {
        kvl::log_err << "[DeferredShadingModifier::ModelLoader] " << file << ": " << error.what() << std::endl;
    }
    for (kvl::PersistentObject* object : record.objects.objects)
        if (object->is_a(kvl::Object3D::TYPE_ID) && !object->name().empty())
            record.objects.by_name[object->name()] = static_cast<kvl::Object3D*>(object);
}

LoadedLightGeometry& light_geometry(kvl::idstring file) {
    // Kept to the end of the process: the models outlive every modifier, and
    // their destructors must not run after the render services are gone.
    static auto* cache = new std::map<kvl::idstring, std::unique_ptr<LoadedLightGeometry>>;
    std::unique_ptr<LoadedLightGeometry>& entry = (*cache)[file];
    if (!entry) {
        entry = std::make_unique<LoadedLightGeometry>();
        load_light_geometry(*entry, file.to_string());
    }
    return *entry;
}

} // namespace tg
