#pragma once
// The fixed-size records of a navigation graph: a node with up to 20 link
// slots kept inside it, so that nodes are plain values in one vector named
// by their index and no link costs an allocation.
#include "korvelx/utility/maths/vector3.h"

#include <array>
#include <cstdint>

enum NavNodeType : uint8_t { NAV_FREE = 0, NAV_MANUAL = 1, NAV_STATIC = 2, NAV_DYNAMIC = 3 };

enum NavLinkFlag : uint8_t {
    // Closed from this end: the open end of a one-way link is the other one.
    NAV_LINK_ONE_WAY = 1,
    NAV_LINK_TEMPORARY = 2,
    NAV_LINK_AREA = 4,
};

struct NavLink {
    uint32_t target = 0;
    // Traversable from the slot's node exactly when 0.
    uint8_t flags = 0;
};

struct NavNode {
    static constexpr uint8_t MAX_LINKS = 20;

    uint8_t type = NAV_FREE;
    kvl::Vector3 position;
    uint8_t link_count = 0;
    std::array<NavLink, MAX_LINKS> links{};
    uint8_t disabled = 0;
    int32_t island = -1;
    uint32_t search_stamp = 0;
    int32_t parent = -1;
    float g = 0.0f;
    float f = 0.0f;
    uint8_t closed = 0;

    bool full() const { return link_count >= MAX_LINKS; }
    // The slot for the target; a missing link reads as a blocked one (a
    // shared slot {target, 1} that writes must not reach).
    const NavLink& find_link(uint32_t target) const;
    bool has_link(uint32_t target) const;
    // Moves the last slot into the gap; returns the slot searched, equal to
    // the count when there was none.
    uint32_t remove_link(uint32_t target);
    void set_link_flags(uint32_t target, uint8_t bits);
    void clear_link_flags(uint32_t target, uint8_t bits);
};
