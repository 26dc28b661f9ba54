#include "navigation/nav_node.h"

const NavLink& NavNode::find_link(uint32_t target) const {
    for (uint32_t i = 0; i < link_count; ++i)
        if (links[i].target == target)
            return links[i];
    // Per thread, so that the target written here is the caller's.
    static thread_local NavLink blocked;
    blocked = {target, NAV_LINK_ONE_WAY};
    return blocked;
}

bool NavNode::has_link(uint32_t target) const {
    for (uint32_t i = 0; i < link_count; ++i)
        if (links[i].target == target)
            return true;
    return false;
}

uint32_t NavNode::remove_link(uint32_t target) {
    uint32_t i = 0;
    while (i < link_count && links[i].target != target)
        ++i;
    if (i < link_count) {
        links[i] = links[link_count - 1u];
        --link_count;
    }
    return i;
}

void NavNode::set_link_flags(uint32_t target, uint8_t bits) {
    for (uint32_t i = 0; i < link_count; ++i)
        if (links[i].target == target) {
            links[i].flags |= bits;
            return;
        }
}

void NavNode::clear_link_flags(uint32_t target, uint8_t bits) {
    for (uint32_t i = 0; i < link_count; ++i)
        if (links[i].target == target) {
            links[i].flags &= static_cast<uint8_t>(~bits);
            return;
        }
}
