#include "datacompiler/physx_cooker.h"

#include "datacompiler/context.h"
#include "datacompiler/memory_write_buffer.h"
#include "datacompiler/platforms.h"
#include "datacompiler/steps.h"
#include "datacompiler/target_files.h"

#include "physics/bodies/body_builder.h"
#include "physics/physics.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/database/database.h"
#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/korvel.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/sort_by_dependencies.h"

#include "platform/physics/nx_cooking.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace datacompiler {

namespace {

constexpr const char* physx_cooker_source = "engine/application/source/datacompiler/physx_cooker";

void append_text(std::vector<char>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\0');
}

void append_u32(std::vector<char>& out, uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// Reads the cache's bytes: the count, then the pairs of NUL-ended names.
// Anything that does not fit that layout is damage.
class CacheReader {
public:
    explicit CacheReader(const std::vector<char>& bytes) : _bytes(bytes) {}

    PhysxCooker::Cache read() {
        if (_bytes.size() < 4)
            throw std::runtime_error("the file is shorter than its count");
        uint32_t count = 0;
        std::memcpy(&count, _bytes.data(), 4);
        _at = 4;
        // Each pair takes at least its two NUL bytes.
        if (count > (_bytes.size() - 4) / 2)
            throw std::runtime_error("the count is larger than the file can hold");
        PhysxCooker::Cache cache;
        for (uint32_t i = 0; i < count; ++i) {
            const kvl::idstring object(text().c_str());
            const kvl::idstring model(text().c_str());
            cache[object] = {object, model};
        }
        if (_at != _bytes.size())
            throw std::runtime_error("bytes follow the last pair");
        return cache;
    }

private:
    std::string text() {
        const auto end = std::find(_bytes.begin() + static_cast<std::ptrdiff_t>(_at), _bytes.end(), '\0');
        if (end == _bytes.end())
            throw std::runtime_error("a name runs past the file's end");
        std::string out(_bytes.begin() + static_cast<std::ptrdiff_t>(_at), end);
        _at = static_cast<size_t>(end - _bytes.begin()) + 1;
        return out;
    }

    const std::vector<char>& _bytes;
    size_t _at = 0;
};

// The first geometry of the model whose channels hold positions, with its
// render item's triangle indices; the positions in the model's own space.
struct ModelTriangles {
    std::vector<kvl::Vector3> positions;
    std::vector<uint16_t> indices;
};

bool position_layout(const kvl::ChannelList& channels) {
    for (const kvl::ChannelDecl& channel : channels)
        if (channel.key == kvl::CK_POSITION)
            return true;
    return false;
}

kvl::ChannelList channels_of(kvl::GeometryProducer& producer) {
    if (const kvl::Geometry* stored = producer.geometry())
        return stored->channels();
    kvl::ChannelList channels;
    uint32_t count = 0;
    producer.describe(channels, count);
    return channels;
}

// The positions of the producer: its stored data where they lie, else what it
// produces. False when the position channel is not three floats.
bool read_positions(kvl::GeometryProducer& producer, std::vector<kvl::Vector3>& out) {
    std::vector<unsigned char> produced;
    kvl::vertexstream stream;
    const kvl::Geometry* stored = producer.geometry();
    if (stored && producer.update_kind() != kvl::UPDATE_DYNAMIC) {
        stream = kvl::vertexstream(*stored);
    } else {
        kvl::ChannelList layout;
        uint32_t count = 0;
        producer.describe(layout, count);
        produced.assign(static_cast<size_t>(kvl::vertex_size(layout)) * count, 0);
        producer.produce(produced.data(), 0, count);
        stream = kvl::vertexstream(layout, produced.data(), count);
    }
    const kvl::vertexstream::channel_base channel = stream.find_channel(kvl::CK_POSITION);
    if (channel.type != kvl::CT_FLOAT3 && channel.type != kvl::CT_FLOAT4 && channel.type != kvl::CT_FLOAT3_ALT)
        return false;
    out.resize(channel.count);
    for (uint32_t i = 0; i < channel.count; ++i)
        std::memcpy(&out[i], channel.element(i), 12);
    return true;
}

// The triangle indices of the item; without index data the vertices in order
// are the triangles. False for another primitive type.
bool read_indices(kvl::IndexProducer* producer, uint32_t vertex_count, std::vector<uint16_t>& out) {
    if (!producer) {
        out.resize(vertex_count);
        for (uint32_t i = 0; i < vertex_count; ++i)
            out[i] = static_cast<uint16_t>(i);
        return vertex_count <= 65536;
    }
    uint32_t primitive_type = kvl::TRIANGLE_LIST;
    uint32_t count = 0;
    producer->describe(primitive_type, count);
    if (primitive_type != kvl::TRIANGLE_LIST)
        return false;
    if (const kvl::Topology* topology = producer->topology()) {
        // Never more than the topology holds, whatever was described.
        const std::vector<uint16_t>& indices = topology->indices();
        out.assign(indices.begin(), indices.begin() + std::min<size_t>(count, indices.size()));
        return true;
    }
    out.assign(count, 0);
    producer->produce(out.data(), 0, count);
    return true;
}

// find_geometry: false when the model has no geometry with positions (or
// they cannot be read as triangles).
bool find_geometry(const kvl::Model& model, ModelTriangles& triangles) {
    for (const kvl::RenderAtom& atom : model.atoms())
        for (kvl::GeometryProducer* producer : atom.geometry) {
            if (!producer || !position_layout(channels_of(*producer)))
                continue;
            return read_positions(*producer, triangles.positions) &&
                   read_indices(atom.indices, static_cast<uint32_t>(triangles.positions.size()), triangles.indices);
        }
    return false;
}

} // namespace

PhysxCooker::PhysxCooker(Context& context) : _context(context) {
    if (!kvl::RenderStateFreezer::instance())
        _freezer = new kvl::RenderStateFreezer(false);
    if (!kvl::RenderingEnvironment::instance())
        _environment = new kvl::RenderingEnvironment(false);
    if (!kvl::Korvel::instance())
        _engine = new kvl::Korvel();
    // The physics owner keeps the cooking open for its whole life; closing
    // it under a running game would stop the game's cooking.
    if (!Physics::instance()) {
        NxInitCooking(nullptr, nullptr);
        _cooking_opened = true;
        NxCookingParams params = NxGetCookingParams();
        std::string hint;
        params.hintCollisionSpeed =
            kvl::EngineConfig::find_string("nx_hint_collision_speed", hint) && hint == "true";
        NxSetCookingParams(params);
    }
}

PhysxCooker::~PhysxCooker() {
    delete _engine;
    delete _environment;
    delete _freezer;
    if (_cooking_opened)
        NxCloseCooking();
}

void PhysxCooker::run() {
    if (!_context.rebuild_all(&Versions::physx_cooking))
        load_cache();
    cook_database("db");
    cook_database("core/coredb");
    save_cache();
}

std::string PhysxCooker::cache_path() const {
    return kvl::inplace::blob_file_name("physx_cooking_info.dat", _context.settings->target_platform);
}

void PhysxCooker::load_cache() {
    kvl::FileSystem& files = *_context.file_system;
    const std::string path = cache_path();
    if (!files.exists(path))
        return;
    kvl::Archive in = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(in))
        return;
    std::vector<char> bytes(static_cast<size_t>(in.size()));
    if (!bytes.empty())
        in.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
        for (const auto& [object, pair] : CacheReader(bytes).read())
            _cache[object] = pair;
    } catch (const std::exception& error) {
        // Read as absent: every object is cooked again.
        kvl::log_wrn << "[DataCompiler] Damaged " << path << " read as absent: " << error.what() << std::endl;
    }
}

void PhysxCooker::save_cache() const {
    std::vector<char> bytes;
    append_u32(bytes, static_cast<uint32_t>(_cache.size()));
    for (const auto& [object, pair] : _cache) {
        append_text(bytes, pair.first.to_string());
        append_text(bytes, pair.second.to_string());
    }
    write_compiled_file(*_context.file_system, cache_path(), bytes.data(), bytes.size());
}

void PhysxCooker::cook_database(const std::string& root) {
    _root = root + "/";
    _database = std::make_unique<kvl::Database>(false, _context.file_system, root);
    if (!_database->load())
        kvl::throw_check_failure(physx_cooker_source, __LINE__, "loaded", "Failed to load the database.");
    _database->set_global(kvl::idstring("platform"),
                          kvl::idstring::from_string(platform_name(_context.settings->target_platform)));
    static const kvl::idstring object_type("object");
    const std::string& only = _context.settings->cook_object;
    if (!only.empty()) {
        const kvl::DatabaseEntry& entry = _database->lookup(object_type, kvl::idstring(only.c_str()));
        if (entry.valid())
            cook_if_needed(entry);
    } else {
        std::vector<const kvl::DatabaseEntry*> entries;
        _database->find_entries(object_type, entries, true);
        for (const kvl::DatabaseEntry* entry : entries)
            cook_if_needed(*entry);
    }
    _database.reset();
    _root.clear();
}

void PhysxCooker::cook_if_needed(const kvl::DatabaseEntry& entry) {
    if (_context.rebuild_all(&Versions::physx_cooking))
        return cook_object(entry);
    const auto cached = _cache.find(entry.name());
    if (cached == _cache.end())
        return cook_object(entry);
    const kvl::DatabaseEntry& model = _database->lookup(kvl::idstring("model"), cached->second.second);
    if (!model.valid())
        return cook_object(entry);
    kvl::FileSystem& files = *_context.file_system;
    const std::string object_path = _root + entry.file_name();
    const std::string model_path = _root + model.file_name();
    const std::string cooked = kvl::cooked_file_path(object_path, _context.settings->target_platform);
    if (!files.exists(cooked) || files.last_modified(object_path) > files.last_modified(cooked) ||
        files.last_modified(model_path) > files.last_modified(cooked))
        cook_object(entry);
}

kvl::idstring PhysxCooker::model_name(const kvl::DatabaseEntry& entry) {
    kvl::Node node;
    _database->read_entry_node(entry, node);
    static const kvl::idstring korvel("korvel");
    for (const kvl::Node& child : node.children())
        if (child.name() == korvel) {
            kvl::idstring file;
            child.get_parameter(kvl::idstring("file"), file);
            return file;
        }
    return kvl::idstring();
}

std::unique_ptr<kvl::ObjectDatabase> PhysxCooker::load_model(kvl::idstring model) {
    const kvl::DatabaseEntry& entry = _database->find(kvl::idstring("model"), model, _database->globals());
    kvl::Archive in = _database->open_file(entry, "r");
    if (!kvl::is_valid_archive(in))
        return nullptr;
    auto objects = std::make_unique<kvl::ObjectDatabase>();
    objects->load_content(in);
    // Parents before children, so that each world transform builds on its
    // parent's.
    std::vector<kvl::Animatable*> placed;
    for (kvl::PersistentObject* object : objects->objects)
        if (object->is_a(kvl::Object3D::TYPE_ID))
            placed.push_back(static_cast<kvl::Object3D*>(object));
    kvl::sort_by_dependencies(placed);
    for (kvl::Animatable* object : placed)
        static_cast<kvl::Object3D*>(object)->update_world_transform();
    return objects;
}

PhysxCooker::ObjectsByName PhysxCooker::collect_objects(const kvl::ObjectDatabase& objects) {
    ObjectsByName by_name;
    for (kvl::PersistentObject* object : objects.objects)
        if (object->is_a(kvl::Object3D::TYPE_ID) && !object->name().to_string().empty())
            by_name.emplace(object->name().to_string(), static_cast<kvl::Object3D*>(object));
    return by_name;
}

void PhysxCooker::cook_object(const kvl::DatabaseEntry& entry) {
    const std::string object_name = entry.name().to_string();
    if (!_database->entry_file_exists(entry)) {
        kvl::log_err << "Failed opening object file " << object_name << " from database." << std::endl;
        return;
    }
    kvl::idstring model;
    kvl::Node node;
    std::unique_ptr<kvl::ObjectDatabase> objects;
    // A description or model file the readers refuse is logged like a
    // missing one: the object keeps its old cooked file, if any, and the run
    // goes on.
    try {
        model = model_name(entry);
        _database->read_entry_node(entry, node);
        objects = load_model(model);
    } catch (const std::exception& error) {
        kvl::log_err << "[DataCompiler] " << object_name << ": " << error.what() << std::endl;
    }
    if (!objects) {
        kvl::log_err << "Failed opening model file " << model.to_string() << " from " << object_name << std::endl;
        return;
    }
    _cache[entry.name()] = {entry.name(), model};

    *_context.log << ("Cooking object " + object_name + "\n") << std::flush;
    const std::string cooked_path =
        kvl::cooked_file_path(_root + entry.file_name(), _context.settings->target_platform);
    const ObjectsByName by_name = collect_objects(*objects);

    static const kvl::idstring body_name("body");
    static const kvl::idstring mesh_mopp("mesh_mopp");
    std::vector<char> cooked;
    for (const kvl::Node& body : node.children()) {
        if (body.name() != body_name)
            continue;
        const kvl::Object3D* reference = nullptr;
        for (const kvl::Node& shape : body.children()) {
            kvl::idstring kind;
            if (!shape.get_parameter(kvl::idstring("type"), kind))
                shape.get_parameter(kvl::idstring("collision_type"), kind);
            std::string pattern;
            shape.get_parameter(kvl::idstring("name"), pattern);
            const auto matches = BodyBuilder::matching_objects(pattern, by_name);
            if (!matches.empty() && !reference)
                reference = matches.front().second;
            if (kind != mesh_mopp)
                continue;
            if (matches.empty()) {
                kvl::log_err << "    No matches for object " << pattern << std::endl;
                continue;
            }
            for (const auto& [name, match] : matches)
                cook_model(*reference, *match, cooked, object_name);
        }
    }
    write_compiled_file(*_context.file_system, cooked_path, cooked.data(), cooked.size());
}

void PhysxCooker::cook_model(const kvl::Object3D& reference, const kvl::Object3D& model, std::vector<char>& cooked,
                             const std::string& object_name) {
    const std::string name = model.name().to_string();
    *_context.log << ("    Cooking model " + name + "\n") << std::flush;
    if (!model.is_a(kvl::Model::TYPE_ID)) {
        kvl::log_err << "    *** " << name << " is not a model, it is of type Object3D" << std::endl;
        return;
    }
    ModelTriangles triangles;
    if (!find_geometry(static_cast<const kvl::Model&>(model), triangles)) {
        kvl::log_err << "    *** " << name << " of " << object_name << " has no triangles with positions; not cooked"
                     << std::endl;
        return;
    }
    // Into the reference's space, centimetres to metres.
    kvl::Matrix4 inverse = reference.world_transform();
    inverse.invert();
    const kvl::Matrix4 into_reference = model.world_transform() * inverse;
    std::vector<kvl::Vector3> points;
    points.reserve(triangles.positions.size());
    for (const kvl::Vector3& position : triangles.positions) {
        const kvl::Vector3 p = into_reference.transform_point(position);
        points.push_back({p.x * 0.01f, p.y * 0.01f, p.z * 0.01f});
    }
    MemoryWriteBuffer data;
    if (!Physics::cook_triangle_mesh_data(points, static_cast<uint32_t>(triangles.indices.size()),
                                          triangles.indices.data(), data)) {
        kvl::log_err << "    *** " << name << " of " << object_name << " could not be cooked; not cooked" << std::endl;
        return;
    }
    append_text(cooked, name);
    append_u32(cooked, data.size());
    cooked.insert(cooked.end(), data.data(), data.data() + data.size());
}

void install_physx_cooker_step() {
    Steps steps = installed_steps();
    steps.physx_cooker = [](Context& context) {
        PhysxCooker cooker(context);
        cooker.run();
    };
    install_steps(std::move(steps));
}

} // namespace datacompiler
