#pragma once
// LightIntensityDB: named light intensities, so that the whole game can be
// re-lit by editing one table. Each name has an intensity and a specular
// multiplier; one platform scale multiplies every intensity its users apply.
// The render interface makes the one instance; scripts see it as the global
// "LightIntensityDB".
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {

class Database;
class Node;

class LightIntensityDB : public ScriptReference<LightIntensityDB>,
                         public Singleton<LightIntensityDB, EmptySingeltonTagStruct> {
public:
    static constexpr uint32_t TYPE_ID = 0x4B3213BF;
    static constexpr const char* TYPE_NAME = "LightIntensityDB";

    struct Entry {
        idstring name;
        float intensity = 0.0f;
        float specular_multiplier = 0.0f;
    };
    struct Values {
        float intensity = 0.0f;
        float specular_multiplier = 0.0f;
    };

    // Becomes the instance.
    explicit LightIntensityDB(float platform_intensity_scale);
    LightIntensityDB(const LightIntensityDB&) = delete;
    LightIntensityDB& operator=(const LightIntensityDB&) = delete;
    ~LightIntensityDB() override = default;

    // Appends the name, or replaces the values of the name already present.
    void set(idstring name, float intensity, float specular_multiplier);
    // (0, 0) for an absent name.
    Values lookup(idstring name) const;
    // The first entry with exactly this intensity, else "undefined".
    idstring reverse_lookup(float intensity) const;
    float platform_intensity_scale() const { return _platform_scale; }
    // In first-added order.
    const std::vector<Entry>& entries() const { return _entries; }

    // One entry per child element "intensity": "name", "value" (0 when
    // absent) and "specular_multiplier" (1 when absent); a name met again
    // keeps its place and takes the later values.
    void load(const Node& settings);
    // The render interface's table: scale 1, filled from the database's
    // "settings" entry "light_intensities" when there is one.
    static std::unique_ptr<LightIntensityDB> create_from(Database& database);

    float lookup_intensity(idstring name) const { return lookup(name).intensity; }
    float lookup_specular_multiplier(idstring name) const { return lookup(name).specular_multiplier; }

    static void register_script_methods(script::ClassBinding<LightIntensityDB>& binding);

private:
    std::vector<Entry> _entries;
    float _platform_scale;
};

} // namespace kvl
