#pragma once
// The shared owner that archives and the objects sharing a data store hold.
#include "korvelx/utility/datastore.h"
#include "korvelx/utility/slot_reference.h"

namespace kvl {

using DataStoreReference = SlotReference<DataStore>;

} // namespace kvl
