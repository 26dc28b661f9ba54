// A 2048x2048 A8R8G8B8 texture made and filled through the render device (resource
// manager, format choice, CreateTexture, lock, producer, unlock) beside the same upload as
// raw GL calls on the device's context (texture storage and glTexSubImage2D). The ratio
// of the two rates is printed at the end of the run. Each path first uploads a few
// textures untimed: the driver keeps the storage of the last deleted textures a while, so
// the process's heap grows over the first uploads of 16 MB, and whichever path ran first
// paid that growth (fresh pages, each faulted and cleared) for both.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"

#include "korvelx/image/image_producer.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t upload_bench_size = 2048;
// Past the uploads over which the heap grows (about a dozen here).
constexpr int upload_warm_up_count = 16;

// Hands over pixels already in memory, as a preloaded image file does.
class UploadBenchProducer : public kvl::ImageProducer {
public:
    UploadBenchProducer() : pixels(size_t(upload_bench_size) * upload_bench_size * 4) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 31);
    }
    kvl::ImageFormat format() override {
        return {kvl::A8R8G8B8, upload_bench_size, upload_bench_size, upload_bench_size * 4, 1};
    }
    void produce(void* destination, void*, const kvl::ImageFormat&) override {
        std::memcpy(destination, pixels.data(), pixels.size());
    }
    std::vector<uint8_t> pixels;
};

struct UploadScene {
    std::unique_ptr<kvl::RenderDeviceResourceInterface> resources;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::VariantMap capabilities;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    UploadBenchProducer producer;
    kvl::SimpleTexture texture;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        resources = std::make_unique<kvl::RenderDeviceResourceInterface>();
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 64;
        parameters.resolution_size[1] = 64;
        parameters.windowed_mode = true;
        texture.set_producer(&producer);
        return device->set_up_mode(parameters);
    }
};

UploadScene& upload_scene() { return bench::made_once<UploadScene>(); }

template <class Body>
void upload_timed(benchmark::State& state, const char* name, Body body) {
    static std::set<std::string> warmed;
    if (warmed.insert(name).second) {
        for (int i = 0; i < upload_warm_up_count; ++i)
            body();
        glFinish();
    }
    const auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        glFinish();
        ++iterations;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0)
        bench::rates[name] = double(iterations) / seconds;
}

void BM_DeviceTextureUpload(benchmark::State& state) {
    UploadScene& s = upload_scene();
    upload_timed(state, "device", [&] {
        s.device->update_texture(&s.texture);
        s.device->forget_texture(&s.texture);
    });
}

void BM_DirectTexSubImage2D(benchmark::State& state) {
    UploadScene& s = upload_scene();
    upload_timed(state, "direct", [&] {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, upload_bench_size, upload_bench_size);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload_bench_size, upload_bench_size, GL_BGRA, GL_UNSIGNED_BYTE,
                        s.producer.pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &name);
    });
}

BENCHMARK(BM_DeviceTextureUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectTexSubImage2D)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv, {{"device", "direct", "2048x2048 texture upload"}}, 1);
}
