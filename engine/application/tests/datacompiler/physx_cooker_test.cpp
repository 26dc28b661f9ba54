// The cooking step: the cooked files of database objects, read back by the
// game's cooked-file loader into meshes that stop rays where the model's
// triangles are, the cache and when an object is cooked again.
#include "../physics/body_models.h"
#include "../physics/physics_fixture.h"
#include "compile_project.h"

#include "datacompiler/physx_cooker.h"
#include "physics/shapes/cooked_physics_file.h"

#include "../../../korvelx/tests/support/object_file.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

using body_test::BodyMesh;
using body_test::box_mesh;

// A mesh of the house model placed at position (cm).
BodyMesh placed(BodyMesh mesh, const kvl::Vector3& position) {
    mesh.position = position;
    return mesh;
}

// The house: the reference part "root" 1 m along x; "col_a", a 1 x 1 x 0.2 m
// slab 3 m along x (2 m from the reference); "col_b", the same slab 5 m
// above the reference; "col_bad", whose triangle names a vertex it lacks;
// "col_flat", a model without positions; "gfx_a", matched by a shape that
// is no mesh.
std::string house_model() {
    BodyMesh bad;
    bad.name = "col_bad";
    bad.positions = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    bad.indices = {0, 1, 7};
    BodyMesh flat = box_mesh("col_flat", {-10, -10, -10}, {10, 10, 10});
    flat.channel = kvl::CK_NORMAL;
    const kvl::Vector3 lo{-50, -50, 0}, hi{50, 50, 20};
    return body_test::body_models_bytes({placed(box_mesh("root", {-10, -10, -10}, {10, 10, 10}), {100, 0, 0}),
                                         placed(box_mesh("col_a", lo, hi), {300, 0, 0}),
                                         placed(box_mesh("col_b", lo, hi), {100, 0, 500}), bad, flat,
                                         placed(box_mesh("gfx_a", lo, hi), {100, 0, -900})});
}

const char* const house_description = R"(<object>
    <korvel file="house"/>
    <body name="hull">
        <object name="root" collision_type="box"/>
        <object name="col_*" type="mesh_mopp" collision_type="box"/>
        <object name="gfx_a" type="box" collision_type="mesh_mopp"/>
        <object name="missing_*" collision_type="mesh_mopp"/>
    </body>
</object>)";

const char* const cooked_house = "compiled/win32/db/objects/house.cok";
const char* const cache_file = "compiled/win32/physx_cooking_info.blb";

// The cache's bytes for pairs, as its layout is written by hand.
std::string cache_bytes(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(pairs.size());
    for (const auto& [object, model] : pairs)
        bytes += object + std::string(1, '\0') + model + std::string(1, '\0');
    return bytes;
}

struct Record {
    std::string name;
    std::string data;
};

// The records of a cooked file: name, zero byte, 32-bit size, data.
std::vector<Record> records_of(const std::string& file) {
    std::vector<Record> records;
    size_t at = 0;
    while (at < file.size()) {
        const size_t end = file.find('\0', at);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos || end + 5 > file.size())
            return records;
        uint32_t size = 0;
        std::memcpy(&size, file.data() + end + 1, 4);
        EXPECT_LE(end + 5 + size, file.size());
        records.push_back({file.substr(at, end - at), file.substr(end + 5, size)});
        at = end + 5 + size;
    }
    return records;
}

struct RayHits : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
        hits.push_back(hit);
        return true;
    }
    std::vector<NxRaycastHit> hits;
};

class PhysxCooking : public kvl_test::CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        datacompiler::install_physx_cooker_step();
        settings.physx_cooking = true;
        settings.xmls = false;
        write("db/index.xml", R"(<database>
    <entry type="object" name="house" extension="xml" path="objects/house.xml"/>
    <entry type="model" name="house" extension="korvel" path="models/house.korvel"/>
    <entry type="object" name="shed" extension="xml" path="objects/shed.xml"/>
    <entry type="object" name="ghost" extension="xml" path="objects/ghost.xml"/>
</database>)",
              0);
        write("db/objects/house.xml", house_description, 0);
        write("db/models/house.korvel", house_model(), 0);
        write("db/objects/shed.xml", R"(<object><korvel file="nowhere"/></object>)", 0);
    }

    // The objects whose "Cooking object " line a run logged; the run's ERR
    // and WRN lines, each after its channel and a space, into lines.
    std::vector<std::string> cooked_objects(std::vector<std::string>* lines = nullptr) {
        kvl::LogCapture capture;
        compile();
        std::vector<std::string> objects;
        for (const kvl::LogCapture::Line& line : capture.lines()) {
            const std::string text = line.text.substr(0, line.text.find('\n'));
            if (line.channel == "INF" && text.rfind("Cooking object ", 0) == 0)
                objects.push_back(text.substr(15));
            if (lines && (line.channel == "ERR" || line.channel == "WRN"))
                lines->push_back(line.channel + " " + text);
        }
        return objects;
    }
};

TEST_F(PhysxCooking, CookedMeshesStopRaysWhereTheModelsTrianglesAre) {
    std::vector<std::string> err;
    EXPECT_EQ(cooked_objects(&err), std::vector<std::string>{"house"});
    const auto has_err = [&](const std::string& text) {
        return std::find(err.begin(), err.end(), "ERR " + text) != err.end();
    };
    EXPECT_TRUE(has_err("Failed opening object file ghost from database."));
    EXPECT_TRUE(has_err("Failed opening model file nowhere from shed"));
    EXPECT_TRUE(has_err("    No matches for object missing_*"));
    // The part that does not cook and the part without positions are skipped, each named.
    size_t named = 0;
    for (const std::string& line : err)
        named += (line.find("col_bad of house") != std::string::npos) + (line.find("col_flat of house") != std::string::npos);
    EXPECT_EQ(named, 2u);

    const std::string file = read(cooked_house);
    const std::vector<Record> records = records_of(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "col_a");
    EXPECT_EQ(records[1].name, "col_b");
    for (const Record& record : records)
        EXPECT_EQ(record.data.substr(0, 4), "KVLM");

    // Only the house was cooked from a model; the version of the new cooking is kept.
    EXPECT_EQ(read(cache_file), cache_bytes({{"house", "house"}}));
    EXPECT_EQ(stored_versions().physx_cooking, 2);

    // The game's loader reads both meshes back; placed at the reference,
    // they answer rays where the slabs lie in the reference's space.
    physics_test::PhysicsStack stack;
    stack.start(true);
    kvl::Archive cooked = kvl::test::archive_of(file, "house.cok");
    for (const char* name : {"col_a", "col_b"}) {
        NxTriangleMesh* mesh = load_cooked_physics_file(cooked, name);
        ASSERT_NE(mesh, nullptr) << name;
        NxTriangleMeshShapeDesc shape;
        shape.meshData = mesh;
        shape.meshFlags = NX_MESH_DOUBLE_SIDED;
        stack.actor(NxVec3(), shape, 0.0f);
    }
    const struct {
        float x, y;
        bool hit;
        float z;
    } rays[] = {
        {2.0f, 0.0f, true, 0.2f},   // col_a's top
        {2.4f, -0.4f, true, 0.2f},  // near its corner
        {0.0f, 0.0f, true, 5.2f},   // col_b's top
        {1.0f, 0.0f, false, 0.0f},  // between the two
        {2.7f, 0.0f, false, 0.0f},  // past col_a
    };
    for (const auto& ray : rays) {
        RayHits report;
        stack.scene->scene()->raycastAllShapes(NxRay(NxVec3(ray.x, ray.y, 10.0f), NxVec3(0, 0, -1)), report,
                                               NX_ALL_SHAPES);
        ASSERT_EQ(!report.hits.empty(), ray.hit) << ray.x << ", " << ray.y;
        if (!ray.hit)
            continue;
        float top = -1e9f;
        for (const NxRaycastHit& hit : report.hits)
            top = std::max(top, hit.worldImpact.z);
        EXPECT_NEAR(top, ray.z, 1e-4f) << ray.x << ", " << ray.y;
    }
}

// Entry paths are the database's text: one that climbs out of the project is
// refused, even where a real file lies there.
TEST_F(PhysxCooking, EntriesLeadingOutOfTheProjectAreNotRead) {
    const std::filesystem::path outside =
        std::filesystem::path(folder.path()).parent_path().parent_path() /
        ("kvl_cook_outside_" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "house.xml") << house_description;
    std::ofstream(outside / "house.korvel", std::ios::binary) << house_model();
    const std::string up = "../../" + outside.filename().string();
    write("db/index.xml", "<database>\n"
          "    <entry type=\"object\" name=\"far\" extension=\"xml\" path=\"" + up + "/house.xml\"/>\n"
          "    <entry type=\"object\" name=\"house\" extension=\"xml\" path=\"objects/house.xml\"/>\n"
          "    <entry type=\"model\" name=\"house\" extension=\"korvel\" path=\"" + up + "/house.korvel\"/>\n"
          "</database>", 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(cooked_objects(&lines).empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERR Failed opening object file far from database."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERR Failed opening model file house from house"), lines.end());
    std::error_code ignored;
    std::filesystem::remove_all(outside, ignored);
}

TEST_F(PhysxCooking, ObjectsAreCookedAgainOnlyWhenTheirFilesChange) {
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    EXPECT_TRUE(cooked_objects().empty());

    touch("db/models/house.korvel");
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    set_time("db/models/house.korvel", 0);

    touch("db/objects/house.xml");
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    set_time("db/objects/house.xml", 0);
    EXPECT_TRUE(cooked_objects().empty());

    std::filesystem::remove(folder / cooked_house);
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    EXPECT_TRUE(exists(cooked_house));

    settings.full_rebuild = true;
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
}

TEST_F(PhysxCooking, TheCacheKeepsVanishedObjectsAndIsSavedWhenNothingIsCooked) {
    // The first run stores the cooking version; a run under another
    // version ignores the cache.
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    write(cache_file, cache_bytes({{"gone", "old_model"}, {"house", "house"}}), 0);
    std::filesystem::remove(folder / cooked_house);
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    EXPECT_EQ(read(cache_file), cache_bytes({{"gone", "old_model"}, {"house", "house"}}));

    // An object the database lacks: nothing is cooked, the cache is still saved.
    std::filesystem::remove(folder / cache_file);
    settings.cook_object = "nobody";
    EXPECT_TRUE(cooked_objects().empty());
    EXPECT_EQ(read(cache_file), cache_bytes({}));
    settings.cook_object = "house";
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    EXPECT_EQ(read(cache_file), cache_bytes({{"house", "house"}}));
}

// Both databases are cooked, "db" first: an object name in both keeps the
// model of the later one in the cache, and each gets its own cooked file.
TEST_F(PhysxCooking, AnObjectNamedInBothDatabasesSharesOneCacheEntry) {
    write("core/coredb/index.xml", R"(<database>
    <entry type="object" name="house" extension="xml" path="objects/house.xml"/>
    <entry type="model" name="shack" extension="korvel" path="models/shack.korvel"/>
</database>)",
          0);
    std::string shack = house_description;
    shack.replace(shack.find("file=\"house\""), 12, "file=\"shack\"");
    write("core/coredb/objects/house.xml", shack, 0);
    write("core/coredb/models/shack.korvel", house_model(), 0);
    EXPECT_EQ(cooked_objects(), (std::vector<std::string>{"house", "house"}));
    EXPECT_EQ(read(cache_file), cache_bytes({{"house", "shack"}}));
    EXPECT_TRUE(exists(cooked_house));
    EXPECT_TRUE(exists("compiled/win32/core/coredb/objects/house.cok"));
}

TEST_F(PhysxCooking, ADamagedCacheReadsAsAbsentWithAWarning) {
    EXPECT_EQ(cooked_objects(), std::vector<std::string>{"house"});
    const std::string whole = cache_bytes({{"house", "house"}});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"shorter than its count", std::string("\x01\0", 2)},
        {"a name without its end", whole.substr(0, whole.size() - 1)},
        {"a count past the file", std::string("\xFF\xFF\xFF\x7F", 4) + "house" + std::string(1, '\0')},
        {"bytes after the last pair", whole + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(cache_file, c.bytes, 0);
        std::vector<std::string> lines;
        EXPECT_EQ(cooked_objects(&lines), std::vector<std::string>{"house"});
        bool warned = false;
        for (const std::string& line : lines)
            warned = warned || (line.rfind("WRN ", 0) == 0 && line.find("physx_cooking_info.blb") != std::string::npos);
        EXPECT_TRUE(warned);
        EXPECT_EQ(read(cache_file), whole);
    }
}

} // namespace
