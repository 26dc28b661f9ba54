// One object-file stream read through the engine's factory, which knows
// every class an object file may hold; a stream that reads is saved again
// under the ids of its objects. Damaged streams must be refused with the
// reader's own error, which names the file.
#include "object_stream_fuzz.h"

#include "korvelx/korvel.h"
#include "korvelx/objects/object_file_error.h"

namespace {

// The engine lives for the whole run: it fills the factory once.
kvl::ObjectFactory& object_file_factory() {
    static kvl::Korvel* engine = new kvl::Korvel;
    return engine->factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    object_file_factory();
    kvl_fuzz::read_and_resave_object_stream<kvl::ObjectFileError>(data, size, [](kvl::PersistentObject&) {});
    return 0;
}
