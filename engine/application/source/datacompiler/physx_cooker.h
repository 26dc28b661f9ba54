#pragma once
// The collision cooking step of the data compiler: the "mesh_mopp" shapes of
// every object entry of the project databases are cooked ahead into one
// cooked file per object, which the scene-model loader reads instead of
// cooking while a level loads. A cache remembers the model each object was
// cooked from, so that an object is cooked again only when its description,
// its model or the cooker changed.
#include "korvelx/collections/idstring.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Database;
class DatabaseEntry;
class Korvel;
class Object3D;
class ObjectDatabase;
class RenderStateFreezer;
class RenderingEnvironment;
} // namespace kvl

namespace datacompiler {

class Context;

class PhysxCooker {
public:
    // Object name -> (object name, model name), in the names' text order so
    // that the saved file does not depend on where names were interned.
    using Cache = std::map<kvl::idstring, std::pair<kvl::idstring, kvl::idstring>, kvl::IdstringTextLess>;
    using ObjectsByName = std::map<std::string, kvl::Object3D*>;

    // Makes the engine singletons the model reader needs, and opens the
    // cooking, when they are missing.
    explicit PhysxCooker(Context& context);
    // Deletes and closes only what the constructor made or opened.
    ~PhysxCooker();
    PhysxCooker(const PhysxCooker&) = delete;
    PhysxCooker& operator=(const PhysxCooker&) = delete;

    // The cache (unless everything is cooked again), both databases, the cache saved.
    void run();

    // The target's compiled "physx_cooking_info.blb".
    std::string cache_path() const;
    // A damaged cache reads as absent, with a WRN line.
    void load_cache();
    void save_cache() const;

    void cook_database(const std::string& root);
    void cook_if_needed(const kvl::DatabaseEntry& entry);
    void cook_object(const kvl::DatabaseEntry& entry);
    kvl::idstring model_name(const kvl::DatabaseEntry& entry);
    // The model file's objects, with their world transforms; null when the
    // file does not open.
    std::unique_ptr<kvl::ObjectDatabase> load_model(kvl::idstring model);
    // The named 3-D objects; of two with one name the first keeps it.
    static ObjectsByName collect_objects(const kvl::ObjectDatabase& objects);
    // Appends the record of one model object cooked in the reference's
    // space; an ERR line and nothing appended when it cannot be cooked.
    void cook_model(const kvl::Object3D& reference, const kvl::Object3D& model, std::vector<char>& cooked,
                    const std::string& object_name);

    const Cache& cache() const { return _cache; }

private:
    Context& _context;
    std::unique_ptr<kvl::Database> _database;
    std::string _root;
    kvl::RenderStateFreezer* _freezer = nullptr;
    kvl::RenderingEnvironment* _environment = nullptr;
    kvl::Korvel* _engine = nullptr;
    bool _cooking_opened = false;
    Cache _cache;
};

// Installs the cooker as the cooking step, keeping the other steps.
void install_physx_cooker_step();

} // namespace datacompiler
