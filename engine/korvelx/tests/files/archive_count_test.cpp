#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

struct CountCase {
    uint64_t position;
    uint64_t count;
    uint64_t element_size;
    bool fits;
};

TEST(Archive, CheckCountComparesWithTheBytesAfterThePosition) {
    const std::string bytes(24, 'x');
    auto* store = new kvl::MemoryDataStore;
    store->write(0, bytes.data(), 24);
    kvl::Archive archive("counts.bin", store, 0, 24, false);
    const CountCase cases[] = {
        {0, 2, 12, true},
        {0, 3, 8, true},
        {0, 3, 12, false},
        {4, 2, 10, true},
        {4, 2, 12, false},
        {24, 0, 12, true},
        {24, 1, 1, false},
        {0, 0, 0, true},
        {0, UINT64_C(1) << 62, 4, false}, // the product wraps to 0
        {0, 0xFFFFFFFF, 12, false},
    };
    for (const CountCase& c : cases) {
        archive.set_position(static_cast<int64_t>(c.position), 0);
        bool fits = true;
        try {
            archive.check_count(c.count, c.element_size);
        } catch (const std::range_error& e) {
            fits = false;
            EXPECT_NE(std::string(e.what()).find("counts.bin"), std::string::npos);
        }
        EXPECT_EQ(fits, c.fits) << c.position << " " << c.count << " x " << c.element_size;
        EXPECT_EQ(archive.position(), c.position) << "the check reads nothing";
    }
}

} // namespace
