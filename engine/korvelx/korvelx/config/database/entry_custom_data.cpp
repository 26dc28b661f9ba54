#include "korvelx/config/database/entry_custom_data.h"

namespace kvl {

void CustomDataRegistry::add(idstring type, CustomDataFactory factory) {
    for (auto& [listed, listed_factory] : _factories) {
        if (listed == type) {
            listed_factory = std::move(factory);
            return;
        }
    }
    _factories.emplace_back(type, std::move(factory));
}

std::unique_ptr<EntryCustomData> CustomDataRegistry::make(idstring type) const {
    for (const auto& [listed, factory] : _factories)
        if (listed == type)
            return factory ? factory() : nullptr;
    return nullptr;
}

bool CustomDataRegistry::has(idstring type) const {
    for (const auto& [listed, factory] : _factories)
        if (listed == type)
            return true;
    return false;
}

} // namespace kvl
