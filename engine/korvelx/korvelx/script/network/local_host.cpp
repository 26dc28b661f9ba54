#include "korvelx/script/network/local_host.h"

#include "korvelx/utility/log.h"
#include "platform/network/socket.h"

namespace kvl {

InterfaceAddress make_interface_address(uint32_t address, uint32_t mask) {
    return InterfaceAddress{address, mask, ~mask | address};
}

std::vector<InterfaceAddress> get_local_addresses() {
    std::vector<InterfaceAddress> result;
    std::vector<platform::InterfaceRow> rows;
    if (!platform::interface_addresses(rows)) {
        log_wrn << "[Network] GetIpAddrTable() failed.\n";
        return result;
    }
    constexpr uint32_t kLoopback = 0x7F000001u;
    for (const platform::InterfaceRow& row : rows) {
        if (row.address == kLoopback || row.address == 0)
            continue;
        result.push_back(make_interface_address(row.address, row.mask));
    }
    return result;
}

void HostInfo::local() {
    if (!platform::host_name(name, 256))
        name = "127.0.0.1";
    addresses.clear();
}

} // namespace kvl
