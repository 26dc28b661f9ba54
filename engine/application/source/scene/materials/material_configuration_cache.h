#pragma once
// MaterialConfigurationCache: material configurations shared by name. The
// first retrieve of a name loads it (a "material_config" entry of the
// project database, else a file of that path); each retrieve adds a use and
// each unretrieve drops one; the last use destroys the configuration.
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kvl {
class Node;
}

class MaterialManager;

class MaterialConfigurationCache : public kvl::Singleton<MaterialConfigurationCache, kvl::EmptySingeltonTagStruct> {
public:
    // Becomes the instance.
    MaterialConfigurationCache();
    ~MaterialConfigurationCache();
    MaterialConfigurationCache(const MaterialConfigurationCache&) = delete;
    MaterialConfigurationCache& operator=(const MaterialConfigurationCache&) = delete;

    static bool exists() { return instance() != nullptr; }

    // The configuration of the name with one more use. One that failed to
    // load is still entered and returned, empty.
    MaterialManager* retrieve(const std::string& name);
    // Loads the node into the configuration of the name (new or known) and
    // adds a use.
    MaterialManager* retrieve_from_node(const std::string& name, const kvl::Node& node);
    // One use less; the configuration goes with its last. Null does nothing.
    void unretrieve(MaterialManager* manager);

    // Test views: the uses of a name, -1 when it is not cached.
    int32_t use_count(const std::string& name) const;
    size_t size() const { return _material_configs.size(); }

private:
    struct Config {
        std::unique_ptr<MaterialManager> manager;
        int32_t count = 0;
    };
    using Configs = std::map<std::string, Config>;
    Configs::iterator enter(const std::string& name);

    Configs _material_configs;
    std::map<MaterialManager*, Configs::iterator> _rev_material_configs;
};
