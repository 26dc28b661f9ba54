#pragma once
// The device's sound banks and every sound name they define, once each and
// sorted by text. No bank is read yet: both stay empty.
#include "korvelx/collections/idstring.h"

#include <vector>

namespace openal {

class SoundBankList {
public:
    const std::vector<kvl::idstring>& bank_names() const { return _bank_names; }
    const std::vector<kvl::idstring>& names() const { return _names; }

private:
    std::vector<kvl::idstring> _bank_names;
    std::vector<kvl::idstring> _names;
};

} // namespace openal
