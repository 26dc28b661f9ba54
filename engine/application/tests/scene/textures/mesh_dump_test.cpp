// "dump_meshes" on a started application: the VRML and OBJ files it writes
// read back as the models' positions placed by the script's rotation and
// position, and the calls it refuses write nothing.
#include "../../application/application_fixture.h"
#include "../../physics/body_models.h"

#include "application/application.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvl::Vector3;

// The points of every "point [ ... ]" block of a VRML text, in order.
std::vector<Vector3> vrml_points(const std::string& text) {
    std::vector<Vector3> points;
    size_t at = 0;
    while ((at = text.find("point [", at)) != std::string::npos) {
        const size_t end = text.find(']', at);
        std::string block = text.substr(at + 7, end - at - 7);
        for (char& c : block)
            if (c == ',') c = ' ';
        std::istringstream in(block);
        Vector3 p;
        while (in >> p.x >> p.y >> p.z) points.push_back(p);
        at = end;
    }
    return points;
}

// The coordIndex triples of a VRML text, each list ending in -1.
std::vector<int> vrml_faces(const std::string& text) {
    std::vector<int> corners;
    size_t at = 0;
    while ((at = text.find("coordIndex [", at)) != std::string::npos) {
        const size_t end = text.find(']', at);
        std::string block = text.substr(at + 12, end - at - 12);
        for (char& c : block)
            if (c == ',') c = ' ';
        std::istringstream in(block);
        int index;
        while (in >> index)
            if (index != -1) corners.push_back(index);
        at = end;
    }
    return corners;
}

struct ObjFile {
    std::vector<Vector3> vertices;
    std::vector<int> corners; // 1-based, as written
    std::vector<std::string> objects;
};

ObjFile obj_of(const std::string& text) {
    ObjFile file;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "v") {
            Vector3 p;
            in >> p.x >> p.y >> p.z;
            file.vertices.push_back(p);
        } else if (kind == "f") {
            int a, b, c;
            in >> a >> b >> c;
            file.corners.insert(file.corners.end(), {a, b, c});
        } else if (kind == "o") {
            std::string name;
            in >> name;
            file.objects.push_back(name);
        }
    }
    return file;
}

class MeshDumpTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        application->context()._mode = kvl::idstring("keep_geometry");
        lua_State* L = application->interpreter()->state();
        for (const char* name : {"wedge", "box"}) {
            models.model(name).push(L);
            lua_setglobal(L, name);
        }
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }

    // Every position of the two meshes in file order, placed by hand: a
    // quarter turn about z takes (x, y, z) to (-y, x, z), then the offset.
    std::vector<Vector3> expected(bool turned) const {
        std::vector<Vector3> points;
        for (const auto* mesh : {&wedge, &box})
            for (const Vector3& p : mesh->positions)
                points.push_back(turned ? Vector3(-p.y + 10.0f, p.x + 20.0f, p.z + 30.0f) : p);
        return points;
    }

    static void expect_points(const std::vector<Vector3>& got, const std::vector<Vector3>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-4f) << what << " point " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-4f) << what << " point " << i;
            EXPECT_NEAR(got[i].z, want[i].z, 1e-4f) << what << " point " << i;
        }
    }

    body_test::BodyMesh wedge{"wedge", {{0, 0, 0}, {4, 0, 0}, {0, 2, 1}}, {0, 1, 2}, {}, {}, {}};
    body_test::BodyMesh box = body_test::box_mesh("box", {1, 2, 3}, {5, 7, 9});
    body_test::BodyModels models{{wedge, box}};
};

TEST_F(MeshDumpTest, RotationAndPositionPlaceEveryVertexInBothFiles) {
    lua_State* L = application->interpreter()->state();
    const float half = std::sqrt(0.5f);
    kvl::ScriptGQuat::push_value(L, kvl::GQuat(0, 0, half, half));
    lua_setglobal(L, "quarter");
    kvl::ScriptVector3::push_value(L, Vector3(10, 20, 30));
    lua_setglobal(L, "offset");
    ASSERT_EQ(run("MeshDumper:dump_meshes('dumps/turned', {wedge, 7, box}, quarter, offset) return 1"), "1");

    const std::string vrml = read("dumps/turned.wrl");
    ASSERT_EQ(vrml.rfind("#VRML V2.0 utf8\n", 0), 0u) << vrml.substr(0, 40);
    expect_points(vrml_points(vrml), expected(true), "wrl");
    std::vector<int> corners = {0, 1, 2};
    corners.insert(corners.end(), box.indices.begin(), box.indices.end());
    EXPECT_EQ(vrml_faces(vrml), corners);

    const ObjFile obj = obj_of(read("dumps/turned.obj"));
    expect_points(obj.vertices, expected(true), "obj");
    // OBJ counts vertices from 1 over the whole file: the box's follow the wedge's three.
    std::vector<int> numbered = {1, 2, 3};
    for (uint16_t index : box.indices) numbered.push_back(index + 4);
    EXPECT_EQ(obj.corners, numbered);
    EXPECT_EQ(obj.objects, (std::vector<std::string>{"wedge", "box"}));
}

TEST_F(MeshDumpTest, TwoArgumentsWriteUntransformed) {
    ASSERT_EQ(run("MeshDumper:dump_meshes('plain', {wedge, box}) return 1"), "1");
    expect_points(vrml_points(read("plain.wrl")), expected(false), "wrl");
    expect_points(obj_of(read("plain.obj")).vertices, expected(false), "obj");
}

TEST_F(MeshDumpTest, RefusedCallsRaiseTheirTextAndWriteNothing) {
    const std::string count_error = "Insufficient number of arguments to dump_meshes()";
    const std::string mode_error = "Unable to dump meshes if mode is not set to \"keep_geometry\" in context";
    struct Case {
        const char* mode;
        const char* arguments;
        std::string error;
    };
    const Case cases[] = {
        {"keep_geometry", "'refused'", count_error},
        {"keep_geometry", "'refused', {box}, Rotation(), Vector3(), 5", count_error},
        // The mode comes first: not even the count is looked at.
        {"normal", "'refused', {box}", mode_error},
        {"normal", "", mode_error},
    };
    for (const Case& c : cases) {
        application->context()._mode = kvl::idstring(c.mode);
        const std::string result =
            run(std::string("local ok, message = try(MeshDumper.dump_meshes, MeshDumper") +
                (*c.arguments ? ", " : "") + c.arguments + ") return tostring(ok) .. ' ' .. message");
        EXPECT_EQ(result.rfind("false ", 0), 0u) << c.arguments << ": " << result;
        EXPECT_NE(result.find(c.error), std::string::npos) << c.arguments << ": " << result;
    }
    EXPECT_EQ(read("refused.wrl"), "<absent>");
    EXPECT_EQ(read("refused.obj"), "<absent>");
}

TEST_F(MeshDumpTest, AFileThatCannotBeMadeIsLogged) {
    // A folder stands where the file would go.
    ASSERT_TRUE(write("blocked.wrl/inside", "x"));
    kvl::LogCapture capture;
    ASSERT_EQ(run("MeshDumper:dump_meshes('blocked', {box}) return 1"), "1");
    EXPECT_TRUE(capture.contains("ERR", "Unable to open blocked.wrl for writing"));
    // The other file is still written.
    EXPECT_EQ(obj_of(read("blocked.obj")).vertices.size(), 8u);
}

} // namespace
