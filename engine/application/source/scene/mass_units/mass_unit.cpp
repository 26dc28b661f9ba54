#include "scene/mass_units/mass_unit.h"

#include "world/unit.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mass_unit {

namespace {

uint32_t pack_component(float value, const char* check) {
    const int64_t q = static_cast<int64_t>((value + 0.75f) * 0.6666667f * 1024.0f);
    if (q < 0 || q >= (1 << 10))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, check, std::string());
    return static_cast<uint32_t>(q);
}

} // namespace

uint32_t pack_rotation(const kvl::GQuat& rotation) {
    const float c[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    uint32_t index = 0;
    for (uint32_t i = 1; i < 4; ++i)
        if (c[i] * c[i] > c[index] * c[index])
            index = i;
    const float sign = c[index] < 0.0f ? -1.0f : 1.0f;
    float rest[3];
    for (uint32_t i = 0, k = 0; i < 4; ++i)
        if (i != index)
            rest[k++] = c[i] * sign;
    const uint32_t q1 = pack_component(rest[0], "q1 < (1 << 10)");
    const uint32_t q2 = pack_component(rest[1], "q2 < (1 << 10)");
    const uint32_t q3 = pack_component(rest[2], "q3 < (1 << 10)");
    return index | q1 << 2 | q2 << 12 | q3 << 22;
}

kvl::GQuat unpack_rotation(uint32_t packed) {
    const uint32_t index = packed & 3u;
    const float a = static_cast<float>((packed >> 2) & 1023u) * 0.00146484375f - 0.75f;
    const float b = static_cast<float>((packed >> 12) & 1023u) * 0.00146484375f - 0.75f;
    const float c = static_cast<float>((packed >> 22) & 1023u) * 0.00146484375f - 0.75f;
    const float d = std::sqrt(std::clamp(1.0f - a * a - b * b - c * c, 0.0f, 1.0f));
    switch (index) {
    case 0:
        return {d, a, b, c};
    case 1:
        return {a, d, b, c};
    case 2:
        return {a, b, d, c};
    default:
        return {a, b, c, d};
    }
}

float fast_sqrt(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return std::bit_cast<float>(((bits - 0x3F800000u) >> 1) + 0x3F800000u);
}

float distance_key(float dist2, float in2) {
    const float d = fast_sqrt(dist2) - fast_sqrt(in2);
    return d < 0.0f ? 0.0f : d * d;
}

bool position_fits(const kvl::Vector3& p) {
    return std::fabs(p.x) < 1e10f && std::fabs(p.y) < 1e10f && std::fabs(p.z) < 1e10f;
}

uint32_t estimate_pool_size(const std::vector<kvl::Vector3>& positions, float out) {
    const float r1 = 0.3f * out;
    const float r2 = r1 + out;
    const auto within = [](const kvl::Vector3& a, const kvl::Vector3& b, float r) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz <= r * r;
    };
    std::vector<kvl::Vector3> centres;
    for (const kvl::Vector3& p : positions)
        if (std::none_of(centres.begin(), centres.end(), [&](const kvl::Vector3& c) { return within(p, c, r1); }))
            centres.push_back(p);
    std::vector<uint32_t> counts(centres.size(), 0);
    for (const kvl::Vector3& p : positions)
        for (size_t i = 0; i < centres.size(); ++i)
            if (within(p, centres[i], r2))
                ++counts[i];
    return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
}

UnitHandle::UnitHandle(Unit* unit) : _proxy(unit ? static_cast<kvl::CanHaveWeakPointer*>(unit)->acquire_proxy() : nullptr) {}

UnitHandle::UnitHandle(const UnitHandle& other) : _proxy(other._proxy) {
    if (_proxy) {
        kvl::WeakPointerLock hold;
        ++_proxy->holders;
    }
}

UnitHandle& UnitHandle::operator=(const UnitHandle& other) {
    if (this != &other) {
        UnitHandle copy(other);
        swap(*this, copy);
    }
    return *this;
}

UnitHandle& UnitHandle::operator=(UnitHandle&& other) noexcept {
    if (this != &other) {
        release();
        _proxy = other._proxy;
        other._proxy = nullptr;
    }
    return *this;
}

UnitHandle::~UnitHandle() { release(); }

void UnitHandle::release() {
    if (_proxy) {
        kvl::CanHaveWeakPointer::release_proxy(_proxy);
        _proxy = nullptr;
    }
}

Unit* UnitHandle::get() const {
    if (!_proxy)
        return nullptr;
    kvl::WeakPointerLock hold;
    return _proxy->object ? static_cast<Unit*>(_proxy->object) : nullptr;
}

} // namespace mass_unit

MassUnit::MassUnit(const kvl::Vector3& position, const kvl::GQuat& rotation, float)
    : _pos(position), _rotation(mass_unit::pack_rotation(rotation)) {
    if (!mass_unit::position_fits(position))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_pos.norminf() < 1e+10", "[MassUnit] Pos too big");
}

MassUnitBands::MassUnitBands() {
    static constexpr float NONE = -1e19f;
    static constexpr float BOUNDS[NUM_BANDS][2] = {
        {NONE, NONE},         {NONE, NONE},        {NONE, 200.0f},        {200.0f, 500.0f},    {500.0f, 1000.0f},
        {1000.0f, 2000.0f},   {2000.0f, 4000.0f},  {4000.0f, 8000.0f},    {8000.0f, 16000.0f}, {16000.0f, 32000.0f},
        {32000.0f, 64000.0f}, {64000.0f, 128000.0f}, {128000.0f, 1e19f}};
    for (int i = 0; i < NUM_BANDS; ++i) {
        _bands[i].inner = BOUNDS[i][0];
        _bands[i].outer = BOUNDS[i][1];
    }
}

int32_t MassUnitBands::step_out(int32_t index, int band) {
    MassUnitBand& b = _bands[band];
    const int32_t last = b.end - 1;
    swap(_records[index], _records[last]);
    --b.end;
    --_bands[band + 1].first;
    return last;
}

int32_t MassUnitBands::step_in(int32_t index, int band) {
    MassUnitBand& b = _bands[band];
    const int32_t first = b.first;
    swap(_records[index], _records[first]);
    ++b.first;
    ++_bands[band - 1].end;
    return first;
}

int32_t MassUnitBands::move_to_band(int32_t index, int from, int to) {
    if (!_bands[from].holds(index))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "unit >= from.begin() && unit < from.end()", std::string());
    for (int band = from; band < to; ++band)
        index = step_out(index, band);
    for (int band = from; band > to; --band)
        index = step_in(index, band);
    return index;
}

int32_t MassUnitBands::refile(int32_t index, int band) {
    if (!_bands[band].holds(index))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "unit >= from.begin() && unit < from.end()", std::string());
    for (;;) {
        const MassUnitBand& b = _bands[band];
        const float key = _records[index]._distance_key;
        if (b.keeps(key))
            return index;
        if (b.outer < 0.0f || key > b.outer * b.outer) {
            if (band == LAST)
                return index;
            index = step_out(index, band++);
        } else {
            if (band == 0)
                return index;
            index = step_in(index, band--);
        }
    }
}

void MassUnitBands::remove(int band, int32_t index) {
    if (!_bands[band].holds(index))
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "unit >= b.begin() && unit < b.end()", std::string());
    index = move_to_band(index, band, LAST);
    const int32_t last = static_cast<int32_t>(_records.size()) - 1;
    if (index != last)
        _records[index] = std::move(_records[last]);
    _records.pop_back();
    --_bands[LAST].end;
}

void MassUnitBands::push(const MassUnit& record) { push(MassUnit(record)); }

void MassUnitBands::push(MassUnit&& record) {
    _records.push_back(std::move(record));
    ++_bands[LAST].end;
}

void MassUnitBands::clear() {
    _records.clear();
    for (MassUnitBand& b : _bands)
        b.first = b.end = 0;
}
