// Evaluating curves of up to four keys: clamped at the ends, straight lines
// between keys, looped curves folded into their key range by whole periods.
#include "particlesystem/simple_linear_controller.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace effects_tng {
namespace {

using testing::HasSubstr;

FloatLinearController curve(std::vector<FloatLinearController::Key> keys, bool loop) {
    FloatLinearController c;
    c.set_keys(std::move(keys));
    c.loop = loop;
    return c;
}

TEST(SimpleLinearController, ValuesBetweenAndBeyondTheKeys) {
    struct Row {
        const char* name;
        std::vector<FloatLinearController::Key> keys;
        bool loop;
        float t;
        float value;
    };
    const Row rows[] = {
        // Given out of order: sorted first.
        {"halfway", {{1, 10}, {0, 0}}, false, 0.5f, 5},
        {"after the last", {{1, 10}, {0, 0}}, false, 3, 10},
        {"before the first", {{1, 10}, {0, 0}}, false, -2, 0},
        {"on a key", {{0, 0}, {1, 10}, {3, 30}}, false, 1, 10},
        {"second span", {{0, 0}, {1, 10}, {3, 20}}, false, 2, 15},
        {"four keys, last span", {{0, 0}, {1, 10}, {2, 0}, {4, 8}}, false, 3, 4},
        // Looped over [0, 1]: 2.5 folds to 0.5, −0.25 to 0.75.
        {"looped ahead", {{0, 0}, {1, 10}}, true, 2.5f, 5},
        {"looped behind", {{0, 0}, {1, 10}}, true, -0.25f, 7.5f},
        {"looped one period behind", {{1, 0}, {3, 10}}, true, -1.5f, 7.5f},
        // One key: its value everywhere, looped or not.
        {"one key", {{2, 7}}, false, -5, 7},
        {"one key looped", {{2, 7}}, true, 100, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(curve(row.keys, row.loop).evaluate(row.t), row.value);
    }
}

TEST(SimpleLinearController, VectorCurvesInterpolateEachComponent) {
    Vector3LinearController c;
    c.set_keys({{0, kvl::Vector3(0, 10, -4)}, {2, kvl::Vector3(2, 0, 4)}});
    const kvl::Vector3 v = c.evaluate(0.5f);
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_FLOAT_EQ(v.y, 7.5f);
    EXPECT_FLOAT_EQ(v.z, -2.0f);
}

TEST(SimpleLinearController, NoKeysOrFiveKeysFail) {
    EXPECT_THAT(kvl_test::error_text([] { curve({}, false); }),
                HasSubstr("No keys supplied for simple linear controller"));
    EXPECT_THAT(kvl_test::error_text([] { curve({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, false); }),
                HasSubstr("Too many keys for simple linear controller"));
}

} // namespace
} // namespace effects_tng
