#include "culling/radiosity/lightmap_manager.h"

#include "culling/radiosity/radiosity_generator.h"
#include "render/image_utility.h"

#include "korvelx/image/targa_image_parser.h"
#include "korvelx/materials/shared_texture_region.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <sstream>

namespace {
namespace lightmap_manager_detail {

const kvl::idstring LIGHTMAP_TEXTURE("lightmap_texture");
const kvl::idstring LIGHTMAP_SCALE("lightmap_scale");
const kvl::idstring LIGHTMAP_OFFSET("lightmap_offset");

// The texture's place: a region's own, else the whole texture.
void take_region(LightmapManager::Lightmap& lightmap, kvl::Texture* texture) {
    lightmap.texture = texture;
    if (texture && texture->is_a(kvl::SharedTextureRegion::TYPE_ID)) {
        if (const auto* region = dynamic_cast<const kvl::SharedTextureRegion*>(texture)) {
            lightmap.scale = region->region_scale();
            lightmap.offset = region->region_offset();
            return;
        }
    }
    lightmap.scale = {1.0f, 1.0f};
    lightmap.offset = {0.0f, 0.0f};
}

kvl::FileSystem& files() {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        kvl::throw_check_failure("lightmapmanager", __LINE__, "VirtualFileSystem::instance()", "No file system.");
    return *files;
}

void write_targa(const std::string& path, const RawImage& image) {
    auto* bytes = new kvl::MemoryDataStore();
    kvl::Archive encoded(path, bytes, 0, 0, true);
    kvl::save_targa32(encoded, image.format.width, image.format.height, image.pixels.data());
    kvl::write_whole_file(files(), path, bytes->data(), size_t(encoded.size()));
}

} // namespace lightmap_manager_detail
} // namespace

std::vector<std::pair<kvl::idstring, uint32_t>> LightmapManager::Lightmap::CustomSP::custom_variables() {
    using namespace lightmap_manager_detail;
    return {{LIGHTMAP_TEXTURE, kvl::VARIABLE_TEXTURE},
            {LIGHTMAP_SCALE, kvl::VARIABLE_VECTOR3},
            {LIGHTMAP_OFFSET, kvl::VARIABLE_VECTOR3}};
}

const kvl::Vector3& LightmapManager::Lightmap::CustomSP::vector(kvl::idstring name) {
    using namespace lightmap_manager_detail;
    if (name == LIGHTMAP_SCALE)
        _answer = {_owner.scale.x, _owner.scale.y, 0.0f};
    else if (name == LIGHTMAP_OFFSET)
        _answer = {_owner.offset.x, _owner.offset.y, 0.0f};
    else
        _answer = {0.0f, 0.0f, 0.0f};
    return _answer;
}

const kvl::Texture* LightmapManager::Lightmap::CustomSP::texture(kvl::idstring name) {
    return name == lightmap_manager_detail::LIGHTMAP_TEXTURE ? _owner.texture : nullptr;
}

std::string LightmapManager::Lightmap::name() const {
    return std::to_string(id) + "_" + (model_name.is_null() ? "" : model_name.c_str());
}

LightmapManager::LightmapManager(RadiosityGenerator* generator) : _generator(generator) {}

LightmapManager::~LightmapManager() { hard_reset(); }

void LightmapManager::add_model(std::unique_ptr<Lightmap> lightmap, kvl::Model& model) {
    lightmap->model.set(&model);
    model.add_shader_parameter_source(&lightmap->shader_parameters, kvl::idstring());
    lightmap->model_name = model.name().is_null() ? kvl::idstring("") : model.name();
    lightmap->texture = nullptr;
    _lightmaps.push_back(std::move(lightmap));
}

bool LightmapManager::allocate_lightmaps(bool allocate) {
    if (_generator)
        _generator->hard_reset();
    reset();
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps) {
        kvl::Model* model = lightmap->model.get();
        if (!model) {
            kvl::log_wrn << "[LightmapManager::allocate_lightmaps] Model: " << lightmap->name()
                         << " is gone, skipped." << std::endl;
            continue;
        }
        kvl::Texture* texture =
            _generator ? _generator->add_receiver(model, uint32_t(lightmap->id), lightmap->emission,
                                                  lightmap->reflectance, lightmap->uv_channel,
                                                  int32_t(lightmap->size.x), int32_t(lightmap->size.y),
                                                  lightmap->alpha_masked, allocate, lightmap->exclusive,
                                                  lightmap->excluded_models.c_str(), lightmap->included_models.c_str())
                       : nullptr;
        if (!texture) {
            kvl::log_err << "[LightmapManager::allocate_lightmaps] Failed adding model: "
                         << lightmap->model_name.c_str() << " to radiostiy generator. " << std::endl;
            return false;
        }
        lightmap->texture = texture;
        lightmap->scale = {1.0f, 1.0f};
        lightmap->offset = {0.0f, 0.0f};
    }
    return true;
}

void LightmapManager::load(bool append) {
    if (!append)
        reset();
    // Appending before any load makes the handles it needs.
    if (!_texture_handles)
        _texture_handles = std::make_unique<kvl::TextureHandles>();
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps) {
        if (lightmap->texture)
            continue;
        const std::string name = lightmap->name();
        kvl::Texture* texture = _texture_handles->get(name, 1, 0);
        if (!texture) {
            kvl::log_wrn << "[LightmapManager] Failed loading lightmap for model: " << name << std::endl;
            continue;
        }
        lightmap_manager_detail::take_region(*lightmap, texture);
    }
}

std::string LightmapManager::positions_text() const {
    std::ostringstream text;
    text << "<lightmaps>\n";
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps) {
        const kvl::Model* model = lightmap->model.get();
        if (!lightmap->texture || !model)
            continue;
        const kvl::Vector3 position = model->world_transform().translation();
        text << "\t<lightmap name=\"" << lightmap->name() << "\" position=\"" << position.x << " " << position.y
             << " " << position.z << "\"/>\n";
    }
    text << "</lightmaps>\n";
    return text.str();
}

void LightmapManager::save(const std::string& directory, int32_t dilation_passes) {
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps) {
        if (!lightmap->texture)
            continue;
        if (!lightmap->model.get()) {
            kvl::log_wrn << "[LightmapManager::save] Model: " << lightmap->name() << " is gone, skipped."
                         << std::endl;
            continue;
        }
        ImageManager images;
        RawImage& image = images.create_raw_image(lightmap->texture->description());
        if (!_generator || !_generator->render_target_to_image(image, lightmap->texture))
            continue;
        if (dilation_passes > 0)
            dialte_edge_texels(images, image, uint32_t(dilation_passes));
        lightmap_manager_detail::write_targa(directory + "/" + lightmap->name() + ".tga", image);
    }
    kvl::write_whole_file(lightmap_manager_detail::files(), directory + "/lightmap_positions.xml", positions_text());
}

void LightmapManager::reset() {
    _texture_handles.reset();
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps)
        lightmap->texture = nullptr;
}

void LightmapManager::hard_reset() {
    reset();
    for (const std::unique_ptr<Lightmap>& lightmap : _lightmaps)
        if (kvl::Model* model = lightmap->model.get())
            model->remove_atom_layer(&lightmap->shader_parameters, kvl::idstring());
    _lightmaps.clear();
}
