#pragma once
// A mix-in base of script objects (the sound instances among them) that adds
// no state and no virtual operation; it only takes its place among the bases.

namespace kvl {

class StiffObject {
protected:
    StiffObject() = default;
    ~StiffObject() = default;
};

} // namespace kvl
