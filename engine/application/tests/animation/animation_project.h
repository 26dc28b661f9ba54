#pragma once
// A small animation project on disk for the definition tests: compiled
// animation files built from hand-written keys, a main database of typed
// entries, the process-wide file system over the folder, and the animation
// manager and cache removed when the test ends.
#include "animation/data/animation_blob.h"
#include "animation/data/animation_cache.h"
#include "animation/definitions/animation_manager.h"
#include "blob_bytes.h"

#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace animation_test {

struct BoneKeys {
    std::string name;
    std::vector<std::pair<float, kvl::Vector3>> positions;
    std::vector<std::pair<float, kvl::GQuat>> rotations;
};

// A beat event: its time as a fraction of the animation, its name.
using Beat = std::pair<float, std::string>;

// The image of an animation of sampled linear keys, the given beats and
// triggers (both events: a fraction and a name);
// pad_to, when larger than the image, adds unused bytes after it (the size
// word follows).
inline std::string animation_image(float length, const std::vector<BoneKeys>& bones, uint32_t pad_to = 0,
                                   const std::vector<Beat>& beats = {}, const std::vector<Beat>& triggers = {}) {
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->length = length;
    const auto count = static_cast<uint32_t>(bones.size());
    root->bones.allocate(count, arena);
    root->_positions.allocate(count, arena);
    root->_rotations.allocate(count, arena);
    root->beats.allocate(static_cast<uint32_t>(beats.size()), arena);
    for (uint32_t i = 0; i < beats.size(); ++i)
        root->beats[i] = {beats[i].first, arena.intern_string(beats[i].second)};
    root->triggers.allocate(static_cast<uint32_t>(triggers.size()), arena);
    for (uint32_t i = 0; i < triggers.size(); ++i)
        root->triggers[i] = {triggers[i].first, arena.intern_string(triggers[i].second)};
    for (uint32_t i = 0; i < count; ++i) {
        root->bones[i] = arena.intern_string(bones[i].name);
        auto* position = create_track<SampledPositionData>(arena);
        position->keys.allocate(static_cast<uint32_t>(bones[i].positions.size()), arena);
        for (uint32_t k = 0; k < bones[i].positions.size(); ++k)
            position->keys[k] = SampledPositionKey{bones[i].positions[k].first, bones[i].positions[k].second, 0, {}};
        auto* rotation = create_track<SampledRotationData>(arena);
        rotation->keys.allocate(static_cast<uint32_t>(bones[i].rotations.size()), arena);
        for (uint32_t k = 0; k < bones[i].rotations.size(); ++k)
            rotation->keys[k] = SampledRotationKey{bones[i].rotations[k].first, bones[i].rotations[k].second, 0, {}};
        root->_positions[i].set(position);
        root->_rotations[i].set(rotation);
    }
    std::unique_ptr<kvl::inplace::Blob> blob = make_blob_image(*root, arena);
    std::string image(static_cast<const char*>(blob->data()), blob->size());
    if (pad_to > image.size()) {
        image.resize(pad_to, '\0');
        std::memcpy(image.data() + offsetof(kvl::inplace::Header, size), &pad_to, 4);
    }
    return image;
}

inline std::string animation_blb(float length, const std::vector<BoneKeys>& bones, uint32_t pad_to = 0,
                                 const std::vector<Beat>& beats = {}, const std::vector<Beat>& triggers = {}) {
    return deflate_blb(animation_image(length, bones, pad_to, beats, triggers));
}

// The file as the engine saves one: the image's address word cleared, so
// that the bytes do not depend on where the image was built.
inline std::string saved_animation_blb(float length, const std::vector<BoneKeys>& bones,
                                       const std::vector<Beat>& triggers = {}) {
    std::string image = animation_image(length, bones, 0, {}, triggers);
    std::memset(image.data() + offsetof(kvl::inplace::Header, base), 0, 4);
    return deflate_blb(image);
}

// A still pose of one bone, its image exactly size bytes.
inline std::string sized_blb(uint32_t size) {
    return animation_blb(1.0f, {{"hips", {{0.0f, {0, 0, 0}}}, {{0.0f, {0, 0, 0, 1}}}}}, size);
}

// One database entry of the type and name whose file is path.
inline std::string db_entry(const std::string& type, const std::string& name, const std::string& path) {
    const std::string extension = path.substr(path.find_last_of('.') + 1);
    return "<entry type=\"" + type + "\" name=\"" + name + "\" extension=\"" + extension + "\" path=\"" + path +
           "\"/>";
}

class AnimationProject : public ::testing::Test {
protected:
    // Each test starts without the process-wide manager and cache.
    AnimationProject() { delete_animation_singletons(); }
    ~AnimationProject() override {
        delete_animation_singletons();
        database.reset();
        files.reset();
    }
    static void delete_animation_singletons() {
        delete kvl::Singleton<animation::AnimationManager>::instance();
        delete kvl::Singleton<animation::AnimationCache>::instance();
    }

    void write(const std::string& path, const std::string& bytes) { folder.write(path, bytes); }

    // The file system over the folder and a main database of the entries.
    void open(const std::string& entries = "") {
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.path()));
        database = std::make_unique<kvl::MainDatabase>(false, files.get(), "");
        kvl::Node root;
        kvl::parse_xml_into(root, "<database>" + entries + "</database>");
        for (const kvl::Node& element : root.children()) {
            kvl::DatabaseEntry entry;
            entry.read_xml(element, kvl::DatabaseEntry::custom_data_registry());
            database->add(entry, false, true);
        }
    }

    static animation::AnimationCache& cache() { return *animation::AnimationCache::instance(); }
    static animation::AnimationManager& manager() { return *animation::AnimationManager::instance(); }

    static std::vector<std::string> err_lines(const kvl::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.channel == "ERR") {
                std::string text = line.text;
                while (!text.empty() && text.back() == '\n')
                    text.pop_back();
                out.push_back(text);
            }
        return out;
    }

    kvl_test::TempFolder folder;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::MainDatabase> database;
};

} // namespace animation_test
