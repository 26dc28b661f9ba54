#pragma once
// What the machine says about itself: its interface addresses and host name.
#include "korvelx/script/network/ip_address.h"

#include <string>
#include <vector>

namespace kvl {

struct InterfaceAddress {
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t broadcast = 0;
};

// The machine's IPv4 interfaces but 127.0.0.1 and unconfigured ones (0.0.0.0),
// in the system's order. A failed query logs on "WRN" and gives an empty list.
std::vector<InterfaceAddress> get_local_addresses();

// The row for one interface: the broadcast address is the address with every
// host bit set.
InterfaceAddress make_interface_address(uint32_t address, uint32_t mask);

struct HostInfo {
    std::string name;
    std::vector<IpAddress> addresses;

    // The machine's host name ("127.0.0.1" when the system cannot give it); the
    // address list is emptied.
    void local();
};

} // namespace kvl
