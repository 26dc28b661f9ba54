// One object file converted into an animation: the reader's and the
// converter's errors are the data's; a converted image must pass the blob
// checks, and every track of it is evaluated.
#include "fuzz_target.h"

#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"

#include "korvelx/korvel.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/utility/files/memory_datastore.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view animation_sources[] = {"animation/data/", "animation/animationdata", "objects/",
                                                   "collections/inplace"};

// The engine lives for the whole run: it fills the object factory once.
void animation_file_engine() { static kvl::Korvel* engine = new kvl::Korvel; (void)engine; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    animation_file_engine();
    auto* store = new kvl::MemoryDataStore;
    if (size > 0)
        store->write(0, data, static_cast<uint32_t>(size));
    kvl::Archive archive("fuzz.korvel", store, 0, size, false);
    std::unique_ptr<kvl::inplace::Blob> blob;
    kvl_fuzz::expect_error_or_success<kvl::ObjectFileError>({animation_sources, kvl_fuzz::archive_sources},
                                                            [&] { blob = AnimationFile::from_object_file(archive); });
    if (!blob)
        return 0;
    // Our own image must always pass our own checks.
    const BlobImage image(*blob, "fuzz.korvel");
    for (uint32_t i = 0; i < image.bone_count(); ++i) {
        kvl::Vector3 p;
        kvl::GQuat q;
        for (float t : {-1.0f, 0.0f, 0.5f, image.length() + 1.0f}) {
            image.position_track(i).evaluate(p, t);
            image.rotation_track(i).evaluate(q, t);
        }
    }
    return 0;
}
