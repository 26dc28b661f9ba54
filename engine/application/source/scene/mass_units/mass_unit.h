#pragma once
// The record of one placed mass unit and the distance bands that file the
// records of a container. A record is small and fixed-size; a band is a
// range of the one record vector, so moving a record between bands is a few
// swaps at band boundaries.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>
#include <vector>

class Unit;

namespace kvl {
struct WeakPointerProxy;
}

namespace mass_unit {

// The rotation as a 2-bit index of the dropped largest component and three
// 10-bit components. A component outside the 10-bit range fails its check.
uint32_t pack_rotation(const kvl::GQuat& rotation);
kvl::GQuat unpack_rotation(uint32_t packed);

// The bit-level square-root estimate the distance keys use.
float fast_sqrt(float x);

// 0 within `in`, else the square of how far beyond it (both terms estimated).
float distance_key(float dist2, float in2);

// Whether a position can become a record: every coordinate below 1e10 in
// magnitude (NaN cannot).
bool position_fits(const kvl::Vector3& position);

// The greatest number of positions within 1.3 x out of a centre picked
// greedily 0.3 x out apart: how many pooled instances a type needs.
uint32_t estimate_pool_size(const std::vector<kvl::Vector3>& positions, float out);

// A weak handle on a unit whose copies count and whose swaps and moves do
// not touch the shared lock: records move a lot and most have no unit.
class UnitHandle {
public:
    UnitHandle() = default;
    explicit UnitHandle(Unit* unit);
    UnitHandle(const UnitHandle& other);
    UnitHandle(UnitHandle&& other) noexcept : _proxy(other._proxy) { other._proxy = nullptr; }
    UnitHandle& operator=(const UnitHandle& other);
    UnitHandle& operator=(UnitHandle&& other) noexcept;
    ~UnitHandle();
    friend void swap(UnitHandle& a, UnitHandle& b) noexcept {
        kvl::WeakPointerProxy* held = a._proxy;
        a._proxy = b._proxy;
        b._proxy = held;
    }
    // The unit, or null when none was set or it is gone.
    Unit* get() const;
    bool empty() const { return _proxy == nullptr; }

private:
    void release();
    kvl::WeakPointerProxy* _proxy = nullptr;
};

} // namespace mass_unit

class MassUnit {
public:
    static constexpr float NEW_KEY = 1e12f;

    MassUnit() = default;
    // Throws when the position does not fit (see position_fits). The key
    // given is not kept: every new record starts at NEW_KEY.
    MassUnit(const kvl::Vector3& position, const kvl::GQuat& rotation, float distance_key = NEW_KEY);

    kvl::Vector3 _pos;
    uint32_t _rotation = 0;
    float _distance_key = NEW_KEY;
    mass_unit::UnitHandle _unit;
    kvl::idstring _type;
};

inline void swap(MassUnit& a, MassUnit& b) noexcept {
    std::swap(a._pos, b._pos);
    std::swap(a._rotation, b._rotation);
    std::swap(a._distance_key, b._distance_key);
    swap(a._unit, b._unit);
    std::swap(a._type, b._type);
}

struct MassUnitBand {
    int32_t first = 0;
    int32_t end = 0;
    float inner = 0.0f;
    float outer = 0.0f;
    int32_t cursor = 0;

    int32_t size() const { return end - first; }
    bool holds(int32_t index) const { return index >= first && index < end; }
    // Whether a key lies within the band's bounds.
    bool keeps(float key) const {
        return (inner < 0.0f || key >= inner * inner) && outer >= 0.0f && key <= outer * outer;
    }
};

class MassUnitBands {
public:
    static constexpr int NUM_BANDS = 13;
    static constexpr int ACTIVE = 0;
    static constexpr int TO_ACTIVATE = 1;
    static constexpr int FIRST_RING = 2;
    static constexpr int LAST = 12;

    MassUnitBands();

    std::vector<MassUnit>& records() { return _records; }
    const std::vector<MassUnit>& records() const { return _records; }
    MassUnitBand& band(int i) { return _bands[i]; }
    const MassUnitBand& band(int i) const { return _bands[i]; }

    // The record's new index; throws when it is not in `from`.
    int32_t move_to_band(int32_t index, int from, int to);
    // Moves the record band by band until its key lies within the band's
    // bounds; its new index. Throws when it is not in `band`.
    int32_t refile(int32_t index, int band);
    // Drops the record: throws when it is not in `band`.
    void remove(int band, int32_t index);
    // Appends to the vector and to band 12.
    void push(const MassUnit& record);
    void push(MassUnit&& record);
    // No records; every band 0..0, cursors kept.
    void clear();
    void shrink_to_fit() { _records.shrink_to_fit(); }

private:
    // One band outward or inward: the record swaps with the band's last or
    // first record and the shared boundary moves past it.
    int32_t step_out(int32_t index, int band);
    int32_t step_in(int32_t index, int band);

    std::vector<MassUnit> _records;
    std::array<MassUnitBand, NUM_BANDS> _bands;
};
