// Energy files: one receiver's gathered light, so that several processes can
// share the gathering. No header: the gather image's texels, rows from the
// top, each four little-endian 32-bit floats (red, green, blue, alpha).
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/render/render_device.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <bit>
#include <exception>

static_assert(std::endian::native == std::endian::little, "energy files hold the texels' floats as they are");

std::string RadiosityGenerator::energy_file_name(const StaticModel& model, const std::string& path) const {
    return path + std::to_string(model.id) + "_" + model.name().c_str() + "_energy.raw";
}

bool RadiosityGenerator::save_intermediate_model(int32_t index, const std::string& path) {
    if (index < 0 || size_t(index) >= _receivers.size()) {
        kvl::log_err << "[RadiosityGenerator::save_intermediate_model] Model index: " << index
                     << " is out of range." << std::endl;
        return false;
    }
    StaticModel& model = *_receivers[size_t(index)];
    if (!model.gather_image) {
        kvl::log_err << "[RadiosityGenerator::save_intermediate_model] Model: " << model.name().c_str()
                     << " has no gathered light." << std::endl;
        return false;
    }
    const std::string name = energy_file_name(model, path);
    bool written = true;
    try {
        kvl::DiskFileSystem disk("");
        kvl::write_whole_file(disk, name, model.gather_image->pixels.data(), model.gather_image->pixels.size());
    } catch (const std::exception&) {
        kvl::log_err << "[RadiosityGenerator] Failed opening file: " << name << " for writing." << std::endl;
        written = false;
    }
    if (_distributed && _super_sample)
        release_gather_image(model);
    return written;
}

void RadiosityGenerator::load_intermediate_path(const std::string& path) {
    kvl::DiskFileSystem disk("");
    for (const std::unique_ptr<StaticModel>& model : _receivers) {
        if (!model->incident_image)
            continue;
        const std::string name = energy_file_name(*model, path);
        if (!disk.exists(name))
            continue;
        kvl::Archive archive = disk.open(name, "r", "", 0);
        if (!kvl::is_valid_archive(archive))
            continue;
        read_energy(archive, *model->incident_image, _super_sample);
        model->excident.increment_version();
        on_device([&](kvl::RenderDevice& device) { device.update_texture(&model->excident); });
    }
}

void RadiosityGenerator::read_energy(kvl::Archive& archive, RawImage& incident, bool super_sample) {
    if (!kvl::is_valid_archive(archive) || archive.closed())
        return;
    if (!super_sample) {
        archive.checked_read(incident.pixels.data(), uint32_t(incident.pixels.size()));
        return;
    }
    ImageManager scratch;
    const kvl::ImageFormat& format = incident.format;
    RawImage& large = scratch.create_raw_image({format.pixel_format, 2 * format.width, 2 * format.height,
                                                2 * format.pitch, 0});
    archive.checked_read(large.pixels.data(), uint32_t(large.pixels.size()));
    downsample_2x2(incident, large);
}

void RadiosityGenerator::downsample_2x2(RawImage& destination, const RawImage& source) {
    const uint32_t w = destination.format.width, h = destination.format.height;
    if (source.format.width != 2 * w || source.format.height != 2 * h ||
        destination.pixels.size() < size_t(w) * h * 16 || source.pixels.size() < size_t(w) * h * 64)
        return;
    const auto* in = reinterpret_cast<const float*>(source.pixels.data());
    auto* out = reinterpret_cast<float*>(destination.pixels.data());
    const size_t row = size_t(2 * w) * 4;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float* a = in + size_t(2 * y) * row + size_t(2 * x) * 4;
            const float* b = a + row;
            float* d = out + (size_t(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c)
                d[c] = (((a[c] + a[c + 4]) + b[c]) + b[c + 4]) * 0.25f;
        }
}
