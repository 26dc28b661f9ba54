#pragma once
// Grid2D: a uniform bucket grid over a box in the x-y plane. Each cell keeps
// its entries (a position and a 32-bit value whose meaning the owner gives)
// in insertion order; radius, shell and column queries visit only the cells
// that can hold a hit. Saved inside navigation graph files, version 1.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Archive;
}

class Grid2D {
public:
    struct Entry {
        kvl::Vector3 position;
        uint32_t value = 0;

        bool operator==(const Entry& other) const { return position == other.position && value == other.value; }
    };

    struct Cell {
        std::vector<Entry> entries;

        // Values of the entries strictly nearer than r.
        void items_in_sphere(const kvl::Vector3& point, float r, std::vector<uint32_t>& out) const;
        // Values of the entries at a distance d with a <= d < b.
        void items_in_shell(const kvl::Vector3& point, float a, float b, std::vector<uint32_t>& out) const;
        // Values of the entries nearer than r in x and y whose z lies in
        // [point.z, point.z + h].
        void items_in_cylinder(const kvl::Vector3& point, float r, float h, std::vector<uint32_t>& out) const;
        // Replaces the entries by a signed count and that many entries;
        // a count of 0 or below reads none.
        void read(kvl::Archive& archive);

        bool operator==(const Cell& other) const { return entries == other.entries; }
    };

    struct Range {
        int32_t ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
    };

    static constexpr int32_t ENTRIES_PER_CELL = 20;

    // One cell over the unit box.
    Grid2D();
    // Cells sized so that about 20 of `expected_entries` fall into each.
    Grid2D(const kvl::Vector3& min, const kvl::Vector3& max, int32_t expected_entries);

    Cell& cell_clamped(int32_t ix, int32_t iy);
    const Cell& cell_clamped(int32_t ix, int32_t iy) const;
    // The cell that a position files under (clamped into the grid).
    Cell& cell_of(const kvl::Vector3& position);
    Range cell_range(const kvl::Vector3& low, const kvl::Vector3& high) const;
    bool is_outside(const kvl::Vector3& point) const;
    void remap_value(const kvl::Vector3& position, uint32_t old_value, uint32_t new_value);

    void cells_near(const kvl::Vector3& point, float r, std::vector<uint32_t>& out) const;
    void entries_between(const kvl::Vector3& point, float a, float b, std::vector<uint32_t>& out) const;
    void entries_in_column(const kvl::Vector3& point, float r, float h, std::vector<uint32_t>& out) const;

    void write(kvl::Archive& archive) const;
    // A damaged stream fails a check (or the archive's range check) and
    // leaves the grid as it was.
    void read(kvl::Archive& archive);

    const kvl::Vector3& min() const { return _min; }
    const kvl::Vector3& max() const { return _max; }
    int32_t count_x() const { return _count_x; }
    int32_t count_y() const { return _count_y; }
    const std::vector<Cell>& cells() const { return _cells; }

private:
    int32_t index_x(float x) const;
    int32_t index_y(float y) const;
    // Calls visit(cell) for every cell of the walk around the point.
    template <class Visit>
    void walk(const kvl::Vector3& point, float reach_radius, bool everything_when_outside, Visit visit) const;

    kvl::Vector3 _min{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _max{1.0f, 1.0f, 1.0f};
    int32_t _count_x = 1;
    int32_t _count_y = 1;
    std::vector<Cell> _cells;
};
