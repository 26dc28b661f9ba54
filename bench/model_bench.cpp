// Tangent frames of a one-million-triangle mesh: the engine's grouped frames
// beside assimp's tangent-space step on the same mesh, and a plain
// per-triangle accumulation loop as the floor. Then the regrouping of a
// model's 1,000 atoms, time per call.
//
// Sixteen-bit indices reach at most 65,536 vertices, so the mesh is a
// 256 x 256 height grid whose triangles are listed eight times over; every
// contender gets exactly those vertices and indices.
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/geometry/texture_space_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

bool model_bench_smoke() { return std::getenv("KVL_BENCH_SMOKE") != nullptr; }

struct BenchMesh {
    uint32_t side = 0;
    std::vector<float> positions; // x y z per vertex
    std::vector<float> normals;   // for assimp, which needs them
    std::vector<float> uvs;       // u v per vertex
    std::vector<uint16_t> indices;
    std::vector<uint8_t> flags;

    uint32_t vertex_count() const { return side * side; }
    uint32_t triangle_count() const { return static_cast<uint32_t>(indices.size() / 3); }
};

const BenchMesh& bench_mesh() {
    static const BenchMesh mesh = [] {
        BenchMesh m;
        m.side = model_bench_smoke() ? 32 : 256;
        const uint32_t repeats = model_bench_smoke() ? 1 : 8;
        for (uint32_t y = 0; y < m.side; ++y)
            for (uint32_t x = 0; x < m.side; ++x) {
                const float h = 0.5f * std::sin(0.1f * x) * std::cos(0.13f * y);
                m.positions.insert(m.positions.end(), {float(x), float(y), h});
                m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
                m.uvs.insert(m.uvs.end(), {x / float(m.side), y / float(m.side)});
            }
        for (uint32_t r = 0; r < repeats; ++r)
            for (uint32_t y = 0; y + 1 < m.side; ++y)
                for (uint32_t x = 0; x + 1 < m.side; ++x) {
                    const auto a = static_cast<uint16_t>(y * m.side + x);
                    const auto b = static_cast<uint16_t>(a + 1);
                    const auto c = static_cast<uint16_t>(a + m.side);
                    const auto d = static_cast<uint16_t>(c + 1);
                    m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
                }
        m.flags.assign(m.vertex_count(), 0);
        return m;
    }();
    return mesh;
}

void BM_TangentFrames_engine(benchmark::State& state) {
    const BenchMesh& mesh = bench_mesh();
    std::vector<float> positions = mesh.positions, uvs = mesh.uvs;
    kvl::TangentFrameInput input;
    input.indices = mesh.indices.data();
    input.index_count = static_cast<uint32_t>(mesh.indices.size());
    input.flags = mesh.flags.data();
    input.flag_count = static_cast<uint32_t>(mesh.flags.size());
    input.positions = {0, 12, mesh.vertex_count(), reinterpret_cast<unsigned char*>(positions.data()),
                       kvl::CT_FLOAT3, kvl::CK_POSITION};
    input.uvs = {0, 8, mesh.vertex_count(), reinterpret_cast<unsigned char*>(uvs.data()), kvl::CT_FLOAT2,
                 kvl::CK_UV0};
    input.vertex_count = mesh.vertex_count();
    for (auto _ : state) {
        kvl::TangentFrames frames = kvl::compute_tangent_frames(input);
        benchmark::DoNotOptimize(frames.tangent.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mesh.triangle_count());
}
BENCHMARK(BM_TangentFrames_engine)->Unit(benchmark::kMillisecond);

// Hands the bench mesh to assimp as an imported scene, so that its own
// post-processing runs on it.
class BenchMeshImporter : public Assimp::BaseImporter {
public:
    bool CanRead(const std::string&, Assimp::IOSystem*, bool) const override { return true; }
    const aiImporterDesc* GetInfo() const override {
        static const aiImporterDesc desc = {"korvelx bench mesh", "", "", "", 0, 0, 0, 0, 0, "kvlbench"};
        return &desc;
    }
    void InternReadFile(const std::string&, aiScene* scene, Assimp::IOSystem*) override {
        const BenchMesh& mesh = bench_mesh();
        auto* out = new aiMesh;
        out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        out->mNumVertices = mesh.vertex_count();
        out->mVertices = new aiVector3D[out->mNumVertices];
        out->mNormals = new aiVector3D[out->mNumVertices];
        out->mTextureCoords[0] = new aiVector3D[out->mNumVertices];
        out->mNumUVComponents[0] = 2;
        for (uint32_t v = 0; v < out->mNumVertices; ++v) {
            out->mVertices[v] = {mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
            out->mNormals[v] = {mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]};
            out->mTextureCoords[0][v] = {mesh.uvs[2 * v], mesh.uvs[2 * v + 1], 0.0f};
        }
        out->mNumFaces = mesh.triangle_count();
        out->mFaces = new aiFace[out->mNumFaces];
        for (uint32_t f = 0; f < out->mNumFaces; ++f) {
            out->mFaces[f].mNumIndices = 3;
            out->mFaces[f].mIndices = new unsigned int[3]{mesh.indices[3 * f], mesh.indices[3 * f + 1],
                                                          mesh.indices[3 * f + 2]};
        }
        scene->mNumMeshes = 1;
        scene->mMeshes = new aiMesh*[1]{out};
        scene->mNumMaterials = 1;
        scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
        scene->mRootNode = new aiNode("root");
        scene->mRootNode->mNumMeshes = 1;
        scene->mRootNode->mMeshes = new unsigned int[1]{0};
    }
};

void BM_TangentFrames_assimp(benchmark::State& state) {
    Assimp::Importer importer;
    importer.RegisterLoader(new BenchMeshImporter);
    const char placeholder = 0;
    if (!importer.ReadFileFromMemory(&placeholder, 1, 0, "kvlbench")) {
        state.SkipWithError(importer.GetErrorString());
        return;
    }
    aiMesh* mesh = importer.GetScene()->mMeshes[0];
    for (auto _ : state) {
        importer.ApplyPostProcessing(aiProcess_CalcTangentSpace);
        benchmark::DoNotOptimize(mesh->mTangents);
        state.PauseTiming();
        // The step leaves a mesh that already has tangents alone.
        delete[] mesh->mTangents;
        delete[] mesh->mBitangents;
        mesh->mTangents = nullptr;
        mesh->mBitangents = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bench_mesh().triangle_count());
}
BENCHMARK(BM_TangentFrames_assimp)->Unit(benchmark::kMillisecond);

// The floor: per-triangle tangent and binormal added to the three corners,
// then normalised, with no groups, fallbacks or normals.
void BM_TangentFrames_plain_accumulation(benchmark::State& state) {
    const BenchMesh& mesh = bench_mesh();
    const uint32_t n = mesh.vertex_count();
    for (auto _ : state) {
        std::vector<float> tangent(3 * n, 0.0f), binormal(3 * n, 0.0f);
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const uint32_t v[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
            const float* p0 = &mesh.positions[3 * v[0]];
            const float* p1 = &mesh.positions[3 * v[1]];
            const float* p2 = &mesh.positions[3 * v[2]];
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float du1 = mesh.uvs[2 * v[1]] - mesh.uvs[2 * v[0]], dv1 = mesh.uvs[2 * v[1] + 1] - mesh.uvs[2 * v[0] + 1];
            const float du2 = mesh.uvs[2 * v[2]] - mesh.uvs[2 * v[0]], dv2 = mesh.uvs[2 * v[2] + 1] - mesh.uvs[2 * v[0] + 1];
            const float d = du1 * dv2 - du2 * dv1;
            const float r = d != 0.0f ? 1.0f / d : 0.0f;
            for (uint32_t corner : v)
                for (int k = 0; k < 3; ++k) {
                    tangent[3 * corner + k] += (e1[k] * dv2 - e2[k] * dv1) * r;
                    binormal[3 * corner + k] += (e2[k] * du1 - e1[k] * du2) * r;
                }
        }
        for (uint32_t c = 0; c < n; ++c)
            for (std::vector<float>* frame : {&tangent, &binormal}) {
                float* f = &(*frame)[3 * c];
                const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
                if (length > 0.0f)
                    for (int k = 0; k < 3; ++k)
                        f[k] /= length;
            }
        benchmark::DoNotOptimize(tangent.data());
        benchmark::DoNotOptimize(binormal.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mesh.triangle_count());
}
BENCHMARK(BM_TangentFrames_plain_accumulation)->Unit(benchmark::kMillisecond);

bool model_bench_same_word(const kvl::RenderAtom& a, const kvl::RenderAtom& b) { return a.atom_word == b.atom_word; }

// A model of 1,000 one-triangle atoms in ten interleaved groups (by atom
// word); argument 0 never merges (1,000 groups), 1 merges by word.
void BM_OptimizeAtomOrder_1000_atoms(benchmark::State& state) {
    constexpr uint32_t atom_count = 1000;
    kvl::reset_atom_mergers();
    kvl::register_atom_merger("default", state.range(0) ? &model_bench_same_word : &kvl::never_merge_atoms);
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < 3 * atom_count; ++i)
        indices.push_back(static_cast<uint16_t>(i % 60000));
    kvl::Topology topology(kvl::TRIANGLE_LIST, indices, {});
    kvl::TopologyIP producer;
    producer.set_topology(&topology);
    kvl::Material material;
    kvl::Model model;
    std::vector<kvl::RenderAtom> atoms(atom_count);
    for (uint32_t i = 0; i < atom_count; ++i) {
        atoms[i].atom_word = i % 10;
        atoms[i].primitive_kind = kvl::TRIANGLE_LIST;
        atoms[i].indices = &producer;
        atoms[i].first_index = 3 * i;
        atoms[i].primitive_count = 1;
    }
    model.set_atoms(atoms, std::vector<kvl::Material*>(atom_count, &material));
    for (auto _ : state)
        model.optimize_atom_order();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * atom_count);
    kvl::reset_atom_mergers();
}
BENCHMARK(BM_OptimizeAtomOrder_1000_atoms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
