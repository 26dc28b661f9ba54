#include "culling/grid2d.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace grid2d_test {

using kvl::Vector3;

kvl::Archive memory_archive() { return kvl::Archive("grid", new kvl::MemoryDataStore, 0, 0, true); }

template <class T>
void put(std::vector<unsigned char>& bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

kvl::Archive archive_of(const std::vector<unsigned char>& bytes) {
    kvl::Archive archive = memory_archive();
    archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    archive.set_position(0, 0);
    return archive;
}

// A hand-written header: version, min, max, counts, number of cells.
std::vector<unsigned char> header(uint32_t version, int32_t cx, int32_t cy, uint32_t n) {
    std::vector<unsigned char> bytes;
    put(bytes, version);
    for (float f : {0.0f, 0.0f, 0.0f, 100.0f, 100.0f, 10.0f})
        put(bytes, f);
    put(bytes, cx);
    put(bytes, cy);
    put(bytes, n);
    return bytes;
}

std::string failure_of(const std::vector<unsigned char>& bytes, Grid2D& grid) {
    kvl::Archive archive = archive_of(bytes);
    try {
        grid.read(archive);
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    } catch (const std::range_error&) {
        return "range";
    }
    return "";
}

// Squared, as the queries' own definitions compare.
float distance_squared(const Vector3& a, const Vector3& b) { return dot(a - b, a - b); }

struct Filled {
    Grid2D grid;
    std::vector<Vector3> points;
};

// Points over the box, filed as the owners do (the navigation graph's box
// holds every position it files).
Filled random_grid(int n, unsigned seed) {
    Filled filled{Grid2D({0, 0, 0}, {1000, 600, 200}, n), {}};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(0, 1000), y(0, 600), z(0, 200);
    for (int i = 0; i < n; ++i) {
        const Vector3 p{x(random), y(random), z(random)};
        filled.points.push_back(p);
        filled.grid.cell_of(p).entries.push_back({p, static_cast<uint32_t>(i)});
    }
    return filled;
}

std::vector<uint32_t> sorted(std::vector<uint32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(Grid2DTest, SizingAimsAtTwentyEntriesPerCell) {
    // edge = sqrt(500 * 1000 * 20 / 1000) = 100.
    const Grid2D grid({0, 0, 0}, {1000, 500, 0}, 1000);
    EXPECT_EQ(grid.count_x(), 10);
    EXPECT_EQ(grid.count_y(), 5);
    EXPECT_EQ(grid.cells().size(), 50u);

    const Grid2D plain;
    EXPECT_EQ(plain.count_x(), 1);
    EXPECT_EQ(plain.count_y(), 1);
    EXPECT_EQ(plain.cells().size(), 1u);
    EXPECT_EQ(plain.max(), (Vector3{1, 1, 1}));

    // Few entries for a big box: one cell, never zero.
    const Grid2D few({0, 0, 0}, {10, 10, 0}, 1);
    EXPECT_EQ(few.count_x(), 1);
    EXPECT_EQ(few.count_y(), 1);
}

TEST(Grid2DTest, CellsClampAndRangesFollowTheCoordinates) {
    Grid2D grid({0, 0, 0}, {1000, 500, 0}, 1000);
    EXPECT_EQ(&grid.cell_clamped(-3, 99), &grid.cell_clamped(0, 4));
    EXPECT_EQ(&grid.cell_clamped(12, -1), &grid.cell_clamped(9, 0));
    // (250, 430) lies in column 2 and row 4; points outside land on the border.
    EXPECT_EQ(&grid.cell_of({250, 430, 7}), &grid.cell_clamped(2, 4));
    EXPECT_EQ(&grid.cell_of({-400, 900, 0}), &grid.cell_clamped(0, 4));
    const Grid2D::Range range = grid.cell_range({150, -20, 0}, {399, 260, 0});
    EXPECT_EQ(range.ix0, 1);
    EXPECT_EQ(range.ix1, 3);
    EXPECT_EQ(range.iy0, 0);
    EXPECT_EQ(range.iy1, 2);
    EXPECT_TRUE(grid.is_outside({10, 10, 0.5f}));
    EXPECT_FALSE(grid.is_outside({1000, 500, 0}));
}

TEST(Grid2DTest, QueryBoundaries) {
    Grid2D grid({0, 0, 0}, {1000, 500, 100}, 1000);
    const Vector3 centre{500, 250, 50};
    auto add = [&](const Vector3& p, uint32_t value) { grid.cell_of(p).entries.push_back({p, value}); };
    add({530, 250, 50}, 1);   // distance 30
    add({500, 290, 50}, 2);   // distance 40
    add({500, 250, 50}, 3);   // column bottom, distance 0
    add({510, 250, 150}, 4);  // column top: z = 50 + 100
    add({505, 250, 49.999f}, 5);

    std::vector<uint32_t> out;
    grid.cells_near(centre, 30, out);
    EXPECT_EQ(sorted(out), (std::vector<uint32_t>{3, 5})) << "exactly r is not taken";
    out.clear();
    grid.entries_between(centre, 30, 40, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{1})) << "a is taken, b is not";
    out.clear();
    grid.entries_in_column(centre, 20, 100, out);
    EXPECT_EQ(sorted(out), (std::vector<uint32_t>{3, 4})) << "both column ends, not below";
}

TEST(Grid2DTest, QueriesMatchABruteForceScan) {
    const Filled filled = random_grid(3000, 7);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(-100, 1100), y(-100, 700), z(-50, 250), r(0, 300);
    for (int q = 0; q < 200; ++q) {
        const Vector3 p{x(random), y(random), z(random)};
        const float a = r(random), b = a + r(random), h = r(random);
        std::vector<uint32_t> near, shell, column, near_oracle, shell_oracle, column_oracle;
        filled.grid.cells_near(p, b, near);
        filled.grid.entries_between(p, a, b, shell);
        filled.grid.entries_in_column(p, a, h, column);
        for (uint32_t i = 0; i < filled.points.size(); ++i) {
            const Vector3& e = filled.points[i];
            const float d = distance_squared(e, p);
            if (d < b * b)
                near_oracle.push_back(i);
            if (a * a <= d && d < b * b)
                shell_oracle.push_back(i);
            if (distance_squared({e.x, e.y, 0}, {p.x, p.y, 0}) < a * a && e.z >= p.z && e.z <= p.z + h)
                column_oracle.push_back(i);
        }
        // Query points outside the box too.
        EXPECT_EQ(sorted(near), near_oracle) << q;
        EXPECT_EQ(sorted(shell), shell_oracle) << q;
        EXPECT_EQ(sorted(column), column_oracle) << q;
    }
}

TEST(Grid2DTest, RemapRenamesTheValuesOfOneCell) {
    Grid2D grid({0, 0, 0}, {1000, 500, 0}, 1000);
    grid.cell_of({10, 10, 0}).entries = {{{10, 10, 0}, 4}, {{20, 20, 0}, 5}, {{30, 30, 0}, 4}};
    grid.remap_value({15, 15, 0}, 4, 8);
    const auto& entries = grid.cell_of({10, 10, 0}).entries;
    EXPECT_EQ(entries[0].value, 8u);
    EXPECT_EQ(entries[1].value, 5u);
    EXPECT_EQ(entries[2].value, 8u);
}

TEST(Grid2DTest, WriteThenReadGivesTheSameGrid) {
    const Filled filled = random_grid(500, 3);
    kvl::Archive archive = memory_archive();
    filled.grid.write(archive);
    // 40 bytes of header, 4 per cell, 16 per entry.
    EXPECT_EQ(archive.size(), 40u + 4u * filled.grid.cells().size() + 16u * 500u);
    archive.set_position(0, 0);
    Grid2D read;
    read.read(archive);
    EXPECT_EQ(read.min(), filled.grid.min());
    EXPECT_EQ(read.max(), filled.grid.max());
    EXPECT_EQ(read.count_x(), filled.grid.count_x());
    EXPECT_EQ(read.count_y(), filled.grid.count_y());
    EXPECT_TRUE(read.cells() == filled.grid.cells());
}

TEST(Grid2DTest, DamagedStreamsFailBeforeAnythingIsSized) {
    std::vector<unsigned char> one_entry = header(1, 1, 1, 1);
    put(one_entry, int32_t{1});
    for (float f : {1.0f, 2.0f, 3.0f})
        put(one_entry, f);
    put(one_entry, uint32_t{77});

    std::vector<unsigned char> huge_entries = header(1, 1, 1, 1);
    put(huge_entries, int32_t{0x7FFFFFFF});

    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* failure;
    } cases[] = {
        {"version 2", header(2, 1, 1, 1), "Cannot read version"},
        {"cell count other than x * y", header(1, 2, 2, 3), "Cannot read cells"},
        {"count x zero", header(1, 0, 5, 0), "Cannot read cell counts"},
        {"count y negative", header(1, 3, -1, 0), "Cannot read cell counts"},
        {"huge cell count", header(1, 65536, 65536, 0), "Cannot read cells"},
        {"cells beyond the bytes", header(1, 1000, 1000, 1000000), "range"},
        {"entries beyond the bytes", huge_entries, "range"},
    };
    for (const auto& c : cases) {
        Grid2D grid;
        // A good grid first: a failed read keeps it.
        kvl::Archive good = archive_of(one_entry);
        grid.read(good);
        const std::string failure = failure_of(c.bytes, grid);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
        ASSERT_EQ(grid.cells().size(), 1u) << c.name;
        EXPECT_EQ(grid.cells()[0].entries[0].value, 77u) << c.name;
    }
    Grid2D grid;
    EXPECT_NE(failure_of(header(2, 1, 1, 1), grid).find("grid2d"), std::string::npos);
}

TEST(Grid2DTest, CellReadTakesASignedCount) {
    for (int32_t count : {0, -5}) {
        std::vector<unsigned char> bytes;
        put(bytes, count);
        put(bytes, uint32_t{0xDEADBEEF});
        kvl::Archive archive = archive_of(bytes);
        Grid2D::Cell cell;
        cell.entries.push_back({{1, 1, 1}, 1});
        cell.read(archive);
        EXPECT_TRUE(cell.entries.empty()) << count;
        EXPECT_EQ(archive.position(), 4u) << count;
    }
}

} // namespace grid2d_test
