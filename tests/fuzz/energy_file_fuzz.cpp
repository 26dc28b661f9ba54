// One energy file, read into a receiver's incident image whose size and
// super-sample mode the first byte picks: a file shorter than the image
// raises the archive's range error; a long enough one fills the image with
// its first bytes as they are, or with the 2 x 2 means of twice the texels.
#include "fuzz_target.h"

#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > UINT32_MAX)
        return 0;
    const uint32_t width = 1u + (data[0] & 7u), height = 1u + ((data[0] >> 3) & 7u);
    const bool super = (data[0] & 0x40) != 0;
    ImageManager images;
    RawImage& incident = images.create_raw_image({kvl::A32B32G32R32F, width, height, 16 * width, 0});
    const uint8_t* file = data + 1;
    const size_t file_size = size - 1;
    kvl::Archive archive("fuzz_energy.raw",
                         new kvl::ConstMemoryDataStore(file, static_cast<uint32_t>(file_size), false), 0, file_size,
                         false);
    bool read = false;
    kvl_fuzz::expect_error_or_success({kvl_fuzz::archive_sources}, [&] {
        RadiosityGenerator::read_energy(archive, incident, super);
        read = true;
    });
    const size_t needed = incident.pixels.size() * (super ? 4 : 1);
    if (read != (file_size >= needed))
        std::abort();
    if (!read)
        return 0;
    if (!super) {
        if (std::memcmp(incident.pixels.data(), file, incident.pixels.size()) != 0)
            std::abort();
        return 0;
    }
    // Each texel channel is the mean of its four: between their least and greatest.
    float source[4];
    float texel;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                float low = INFINITY, high = -INFINITY;
                bool numbers = true;
                for (uint32_t k = 0; k < 4; ++k) {
                    const size_t at = ((size_t(2 * y + k / 2) * 2 * width) + 2 * x + k % 2) * 16 + c * 4;
                    std::memcpy(&source[k], file + at, 4);
                    numbers = numbers && std::isfinite(source[k]) && std::fabs(source[k]) < 1e37f;
                    low = std::fmin(low, source[k]);
                    high = std::fmax(high, source[k]);
                }
                std::memcpy(&texel, incident.pixels.data() + (size_t(y) * width + x) * 16 + c * 4, 4);
                if (numbers && !(texel >= low - std::fabs(low) * 1e-6f && texel <= high + std::fabs(high) * 1e-6f))
                    std::abort();
            }
    return 0;
}
