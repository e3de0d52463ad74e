// The module's one export. The factory offers no plug-in yet.
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace {

uint32_t plugin_count(const clap_plugin_factory*) { return 0; }
const clap_plugin_descriptor* plugin_descriptor(const clap_plugin_factory*, uint32_t) {
  return nullptr;
}
const clap_plugin* create_plugin(const clap_plugin_factory*, const clap_host*, const char*) {
  return nullptr;
}

const clap_plugin_factory FACTORY{plugin_count, plugin_descriptor, create_plugin};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_get_factory(const char* id) {
  if (id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
  return nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry{
    CLAP_VERSION_INIT, entry_init, entry_deinit, entry_get_factory};
