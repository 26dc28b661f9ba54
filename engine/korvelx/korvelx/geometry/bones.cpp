#include "korvelx/geometry/bones.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

// The record has no name: it starts with the set count.
void Bones::load(Archive& archive, ReferenceMap&) {
    // The palettes point into matrices that loading may move; post_load rebuilds them.
    palettes.clear();
    const uint32_t set_count = read_u32(archive);
    archive.check_count(set_count, 4);
    bone_sets.assign(set_count, {});
    for (std::vector<uint32_t>& set : bone_sets) {
        const uint32_t n = read_u32(archive);
        archive.check_count(n, 4);
        set.resize(n);
        for (uint32_t& index : set)
            index = read_u32(archive);
    }
}

void Bones::save(Archive& archive, CloneMapping&) {
    write_u32(archive, static_cast<uint32_t>(bone_sets.size()));
    for (const std::vector<uint32_t>& set : bone_sets) {
        write_u32(archive, static_cast<uint32_t>(set.size()));
        for (uint32_t index : set)
            write_u32(archive, index);
    }
}

void Bones::post_load() { build_palettes(); }

void Bones::build_palettes() {
    std::vector<Matrix4>& matrices = skin_matrices();
    std::vector<std::vector<Matrix4*>> built(bone_sets.size());
    for (size_t s = 0; s < bone_sets.size(); ++s) {
        built[s].reserve(bone_sets[s].size());
        for (uint32_t index : bone_sets[s]) {
            if (index >= matrices.size()) {
                const std::string what = "bone " + std::to_string(index) + " of set " + std::to_string(s) +
                                         " is not among the " + std::to_string(matrices.size()) + " skinning matrices";
                // A damaged record while a file is read: the reader names the file.
                if (_read_from_file)
                    throw ObjectFileError("[Bones] " + what);
                throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index < matrices.size()", what);
            }
            built[s].push_back(&matrices[index]);
        }
    }
    palettes.swap(built);
}

} // namespace kvl
