#pragma once
// The shared owner that archives and the objects sharing a data store hold.
#include "korvelx/utility/files/datastore.h"
#include "korvelx/utility/threads/slot_reference.h"

namespace kvl {

using DataStoreReference = SlotReference<DataStore>;

} // namespace kvl
