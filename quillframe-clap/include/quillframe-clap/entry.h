#pragma once
// The module's entry record and its plug-in factory for one product. Entry calls come
// on any thread and are serialised by one lock; the descriptor and the factory are
// built by the first init and destroyed when the count of inits returns to zero, which
// may wait for the disk (see `deinit`).

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "quillframe-clap/binding.h"
#include "quillframe-clap/clap.h"
#include "quillframe-clap/plugin.h"
#include "quillframe-host-native/presets.h"

namespace quillframe_clap {

template <QuillframePlugin P>
class Entry {
 public:
  static bool init(const char* /*plugin_path*/) noexcept {
    std::lock_guard lock(mutex());
    if (count()++ == 0) built() = std::make_unique<Built>();
    return true;
  }

  // The last deinit waits for the preset stores' threads that outlived their instances
  // (a flush of an import under way when the host closed one): the module may be unloaded
  // next, and they run its code.
  static void deinit() noexcept {
    std::lock_guard lock(mutex());
    if (count() <= 1) {
      count() = 0;
      built().reset();
      quillframe_host_native::presets::end_closed_writers();
    } else {
      --count();
    }
  }

  // Null before init and for any id but the plug-in factory's.
  static const void* get_factory(const char* id) noexcept {
    std::lock_guard lock(mutex());
    if (!id || !built() || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &built()->factory;
  }

  static constexpr clap_plugin_entry record() {
    return {DECLARED_VERSION, &init, &deinit, &get_factory};
  }

  // The CLAP version the entry and the descriptor declare.
  static constexpr clap_version DECLARED_VERSION{1, 2, 2};

 private:
  struct Built {
    // Older headers declare the feature list without the inner const; hosts only read it.
    clap_plugin_descriptor descriptor{DECLARED_VERSION, P::ID, P::NAME, P::VENDOR, "", "", "",
                                      P::VERSION, "", const_cast<const char**>(P::FEATURES)};
    clap_plugin_factory factory{&plugin_count, &plugin_descriptor, &create_plugin};
  };

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static int& count() {
    static int n = 0;
    return n;
  }
  static std::unique_ptr<Built>& built() {
    static std::unique_ptr<Built> b;
    return b;
  }
  static const clap_plugin_descriptor* descriptor() {
    std::lock_guard lock(mutex());
    return built() ? &built()->descriptor : nullptr;
  }

  static uint32_t plugin_count(const clap_plugin_factory*) noexcept { return 1; }

  static const clap_plugin_descriptor* plugin_descriptor(const clap_plugin_factory*,
                                                         uint32_t index) noexcept {
    return index == 0 ? descriptor() : nullptr;
  }

  static const clap_plugin* create_plugin(const clap_plugin_factory*, const clap_host* host,
                                          const char* plugin_id) noexcept {
    // CLAP allows no host extension before the instance's init: failures go to stderr.
    return binding::guarded(binding::Host{}, P::ID, static_cast<const clap_plugin*>(nullptr),
                            [&]() -> quillframe_core::Result<const clap_plugin*> {
                              if (!host) return quillframe_core::fail("null pointer: clap_host");
                              const clap_plugin_descriptor* d = descriptor();
                              if (!d || !plugin_id || std::strcmp(plugin_id, d->id) != 0) {
                                return static_cast<const clap_plugin*>(nullptr);
                              }
                              return Clap<P>::create(host, d);
                            });
  }
};

}  // namespace quillframe_clap
