#include "clap-test-host/module.h"

#include <dlfcn.h>

#include <cstring>

namespace clap_test_host {

Module::Module(const std::string& path, bool init_entry) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, "clap_entry"));
  if (!entry_) {
    error_ = "no clap_entry in " + path;
    return;
  }
  if (init_entry) initialised_ = entry_->init(path.c_str());
}

Module::~Module() {
  if (entry_ && initialised_) entry_->deinit();
  if (handle_) dlclose(handle_);
}

const clap_plugin_factory* Module::factory() const {
  if (!entry_) return nullptr;
  return static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

Host::Host() {
  host_.clap_version = CLAP_VERSION_INIT;
  host_.host_data = this;
  host_.name = "qel-7t test host";
  host_.vendor = "Tarsen Labs";
  host_.url = "";
  host_.version = "1.0";
  host_.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
  host_.request_restart = [](const clap_host* h) {
    ++static_cast<Host*>(h->host_data)->restart_requests;
  };
  host_.request_process = [](const clap_host* h) {
    ++static_cast<Host*>(h->host_data)->process_requests;
  };
  host_.request_callback = [](const clap_host* h) {
    ++static_cast<Host*>(h->host_data)->callback_requests;
  };
}

}  // namespace clap_test_host
