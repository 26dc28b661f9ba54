// One compiled animation (".blb", or an uncompressed image): a damaged file is
// refused with an error; a sound one is read whole, every track evaluated, and
// saved again natively and byte-swapped.
#include "fuzz_target.h"

#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"

#include "korvelx/utility/files/memory_datastore.h"

#include <cstring>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view blob_sources[] = {"animation/data/", "animation/animationdata", "collections/inplace",
                                             "utility/compression.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    kvl_fuzz::expect_error_or_success({blob_sources, kvl_fuzz::archive_sources}, [&] {
        const auto blob = load_blob_or_image(data, static_cast<uint32_t>(size), "fuzz.blb");
        const BlobImage image(*blob, "fuzz.blb");
        size_t names = 0;
        for (uint32_t i = 0; i < image.bone_count(); ++i) {
            names += std::strlen(image.bone_name(i));
            (void)image.find_bone(image.bone_name(i));
            kvl::Vector3 p;
            kvl::GQuat q;
            for (float t : {-1.0f, 0.0f, 0.25f, image.length(), image.length() + 1.0f}) {
                image.position_track(i).evaluate(p, t);
                image.rotation_track(i).evaluate(q, t);
            }
        }
        for (uint32_t i = 0; i < image.beat_count(); ++i)
            names += std::strlen(image.beat(i).name);
        for (uint32_t i = 0; i < image.trigger_count(); ++i)
            names += std::strlen(image.trigger(i).name);
        (void)names;
        for (bool swap : {false, true}) {
            kvl::Archive out("fuzz.blb", new kvl::MemoryDataStore, 0, 0, true);
            save_blob(*blob, out, swap);
        }
    });
    return 0;
}
