#include "application_sample.h"

#include "application.h"
#include "utility/file_tree_walker.h"

#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/text/md5.h"

#include "lua.h"

#include <algorithm>
#include <bit>

namespace {

// Digests compare only between installations that agree on the text and the
// generator.
constexpr char fixed_text[] = "kvlx";
constexpr uint32_t generator_multiplier = 1664525u;
constexpr uint32_t generator_increment = 1013904223u;

constexpr uint32_t block_length = 512;
// Localised folders two levels down ("local/<language>/<name>") that are not sampled.
const char* const skipped_folders[] = {"movies", "strings", "sound", "fonts"};

uint32_t little_endian_word(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool is_skipped_folder(const std::string& path) {
    if (std::count(path.begin(), path.end(), '/') != 2)
        return false;
    const std::string name = path.substr(path.rfind('/') + 1);
    return std::any_of(std::begin(skipped_folders), std::end(skipped_folders),
                       [&](const char* skipped) { return name == skipped; });
}

} // namespace

void sample_file(const std::string& path, SamplingState& state, kvl::MD5& digest) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    kvl::Archive archive = files ? files->open(path, "r", "", 0) : kvl::Archive();
    const uint64_t size = kvl::is_valid_archive(archive) ? archive.size() : 0;
    if (size != 0) {
        const uint64_t length = size < block_length ? size : block_length;
        // The seed's fraction of the size: size * seed / 2^32, near enough.
        const uint64_t size_high = size >> 32;
        const uint64_t size_low = size & 0xFFFFFFFFu;
        uint64_t offset = size_high * state.seed + (((size_low / 2) * (state.seed / 2)) >> 30);
        if (offset > size - length)
            offset = size - length;

        uint8_t block[block_length];
        archive.set_position(static_cast<int64_t>(offset), 0);
        archive.checked_read(block, static_cast<uint32_t>(length));
        digest.update(block, length);
        if (length > 8)
            state.seed += little_endian_word(block) + little_endian_word(block + 4);
    }
    state.seed = state.seed * generator_multiplier + generator_increment;
    if (kvl::is_valid_archive(archive))
        archive.close();
}

std::string sample_data(float seed, const std::vector<std::string>& extra_paths) {
    SamplingState state;
    state.seed = std::bit_cast<uint32_t>(seed);
    state.extra_paths = extra_paths;

    kvl::MD5 digest;
    digest.update(fixed_text, 4);
    const uint8_t seed_bytes[4] = {static_cast<uint8_t>(state.seed), static_cast<uint8_t>(state.seed >> 8),
                                   static_cast<uint8_t>(state.seed >> 16), static_cast<uint8_t>(state.seed >> 24)};
    digest.update(seed_bytes, 4);

    sample_file("bundles/quick.bundle", state, digest);
    sample_file("bundles/patch.bundle", state, digest);
    for (const std::string& path : state.extra_paths)
        sample_file(path, state, digest);

    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    FileTreeWalker walker("local");
    while (walker.next()) {
        const std::string& entry = walker.current();
        if (files->is_directory(entry)) {
            if (is_skipped_folder(entry))
                walker.set_skip(true);
        } else {
            state.local_files.push_back(entry);
        }
    }

    // Byte-wise order, names fed without separators.
    std::sort(state.local_files.begin(), state.local_files.end());
    for (const std::string& path : state.local_files)
        digest.update(path.data(), path.size());

    if (!state.local_files.empty()) {
        const auto count = static_cast<uint32_t>(state.local_files.size());
        for (int pick = 0; pick < 5; ++pick)
            sample_file(state.local_files[state.seed % count], state, digest);
    }
    return digest.hex_digest();
}

std::string Application::sample(float seed, lua_State* L, int first, int last) {
    std::vector<std::string> extra_paths;
    bool with_program = false;
    for (int index = first; index <= last; ++index) {
        const int type = lua_type(L, index);
        if (type == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            extra_paths.emplace_back(text, length);
        } else if (type == LUA_TBOOLEAN) {
            with_program = lua_toboolean(L, index) != 0;
        }
    }
    if (with_program)
        extra_paths.push_back(program_path());
    return sample_data(seed, extra_paths);
}
