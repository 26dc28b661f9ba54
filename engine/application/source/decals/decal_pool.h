#pragma once
// Bounds the memory that the decals of one or more decal types take. Every
// closed decal is an entry with a hard and a soft amount of bytes, kept in a
// ring indexed by id (ids rise; removing the newest lets its id be taken
// again). Once a frame the pool trims itself: above the soft limit it asks
// the oldest decals, one each, to fade; above the hard limit it has their
// owners remove the oldest decals at once.
#include <cstdint>
#include <vector>

// What a pool asks of the holder of a decal.
class DecalPoolOwner {
public:
    virtual ~DecalPoolOwner() = default;
    // Drops the decal of that id now, giving the id back to the pool.
    virtual void remove_by_id(uint32_t id) = 0;
    // One more of the owner's decals should start fading.
    virtual void add_pending_fade() = 0;
};

class DecalPool {
public:
    // Negative limits count as 0.
    DecalPool(int32_t hard_limit, int32_t soft_limit);

    uint32_t add(DecalPoolOwner* owner, int32_t hard, int32_t soft);
    // Throws "internal consistency" for an id that is not live, or when the
    // hard memory would go negative.
    void remove(uint32_t id);
    void update();

    uint32_t capacity() const { return static_cast<uint32_t>(_decals.size()); }
    uint32_t first_id() const { return _first_id; }
    uint32_t count() const { return _count; }
    int32_t hard_memory() const { return _hard_memory; }
    int32_t soft_memory() const { return _soft_memory; }
    int32_t hard_limit() const { return _hard_limit; }
    int32_t soft_limit() const { return _soft_limit; }
    // Whether the id is in the live range and not marked removed.
    bool has(uint32_t id) const;
    DecalPoolOwner* owner(uint32_t id) const;

private:
    struct Entry {
        bool removed = true;
        DecalPoolOwner* owner = nullptr;
        int32_t hard = 0;
        int32_t soft = 0;
    };

    Entry& slot(uint32_t id) { return _decals[id % _decals.size()]; }
    const Entry& slot(uint32_t id) const { return _decals[id % _decals.size()]; }
    void grow();
    void skip_removed_front();

    std::vector<Entry> _decals;
    uint32_t _first_id = 0;
    uint32_t _count = 0;
    int32_t _soft_memory = 0;
    int32_t _hard_memory = 0;
    int32_t _soft_limit = 0;
    int32_t _hard_limit = 0;
    uint32_t _fade_cursor = 0;
};
