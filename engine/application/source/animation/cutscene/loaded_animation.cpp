#include "animation/cutscene/loaded_animation.h"

#include "animation/data/animation_file.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/text/name_tests.h"

#include <cstdint>
#include <vector>

namespace animation {

LoadedAnimation adopt_animation_image(std::unique_ptr<kvl::inplace::Blob> image, const std::string& name) {
    LoadedAnimation loaded;
    loaded.root = std::make_unique<BlobImage>(*image, name);
    loaded.image = std::move(image);
    return loaded;
}

LoadedAnimation load_animation_archive(kvl::Archive& archive, bool compiled, const std::string& name) {
    if (!compiled)
        return adopt_animation_image(AnimationFile::from_object_file(archive), name);
    const uint64_t size = archive.size();
    archive.check_count(size, 1);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (size > 0)
        archive.checked_read(bytes.data(), static_cast<uint32_t>(size));
    return adopt_animation_image(load_blob_or_image(bytes.data(), static_cast<uint32_t>(size), name), name);
}

LoadedAnimation load_named_animation(const std::string& name, const char* source) {
    std::string path = name;
    bool compiled = true;
    if (kvl::ends_with(name, ".korvel")) {
        compiled = false;
    } else if (!kvl::is_blob_name(name)) {
        kvl::MainDatabase* database = kvl::MainDatabase::instance();
        const kvl::idstring id(name.c_str());
        const kvl::DatabaseEntry* entry = nullptr;
        if (database) {
            entry = &database->lookup(kvl::idstring("animation_blob"), id);
            if (!entry->valid()) {
                entry = &database->lookup(kvl::idstring("animation"), id);
                compiled = false;
            }
        }
        if (entry == nullptr || !entry->valid())
            kvl::throw_check_failure(source, 46, "entry.valid()", "Animation not found in database " + name);
        path = kvl::combine_paths(database->root(), entry->file_name());
    }
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    kvl::Archive archive;
    if (files && files->exists(path))
        archive = files->open(path, "r", "", 0);
    if (!kvl::is_valid_archive(archive))
        kvl::throw_check_failure(source, 50, "a", "Could not open file " + name);
    return load_animation_archive(archive, compiled, name);
}

} // namespace animation
