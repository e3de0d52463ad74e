/*
 * Loads a plug-in module with dlopen and offers it a host made of constant callback tables. Host's
 * get_extension picks a table by id, subject to the offer flags, and the callbacks reach their
 * Host through host_data to record calls in its public fields, where tests read them. Nothing is
 * carried out on a request: no timer fires, no descriptor is polled, no callback is made unless
 * the test does it. A Module and a Host must both outlive the plug-ins created with them.
 */
#include "clap-test-host/module.h"

#include <dlfcn.h>

#include <clap/ext/params.h>
#include <clap/ext/gui.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>

#include <algorithm>
#include <cstring>

#include "quillframe-clap/log.h"
#include "quillframe-clap/posix_fd.h"

namespace clap_test_host {

namespace {

Host& of(const clap_host* h) { return *static_cast<Host*>(h->host_data); }

const clap_host_log LOG{[](const clap_host* h, clap_log_severity, const char* msg) {
  // A null message is kept as an empty string, because constructing a std::string from null is
  // undefined.
  of(h).log.emplace_back(msg ? msg : "");
}};

// Rescans keep their flags, flush requests are only counted, and clear requests are accepted
// without a trace.
const clap_host_params PARAMS{
    [](const clap_host* h, clap_param_rescan_flags flags) { of(h).rescans.push_back(flags); },
    [](const clap_host*, clap_id, clap_param_clear_flags) {},
    [](const clap_host* h) { ++of(h).flush_requests; }};

// Ids count up from next_timer and are not reused after unregistering. The period is ignored, and
// unregistering an unknown id answers false.
const clap_host_timer_support TIMERS{
    [](const clap_host* h, uint32_t, clap_id* id) {
      auto& host = of(h);
      *id = host.next_timer++;
      host.timers.push_back(*id);
      return true;
    },
    [](const clap_host* h, clap_id id) {
      auto& timers = of(h).timers;
      const auto it = std::find(timers.begin(), timers.end(), id);
      if (it == timers.end()) return false;
      timers.erase(it);
      return true;
    }};

// Registering the same descriptor twice stores it twice, and each unregister removes one entry.
// Modifying flags succeeds without a record.
const clap_host_posix_fd_support FDS{
    [](const clap_host* h, int fd, clap_posix_fd_flags_t) {
      of(h).fds.push_back(fd);
      return true;
    },
    [](const clap_host*, int, clap_posix_fd_flags_t) { return true; },
    [](const clap_host* h, int fd) {
      auto& fds = of(h).fds;
      const auto it = std::find(fds.begin(), fds.end(), fd);
      if (it == fds.end()) return false;
      fds.erase(it);
      return true;
    }};

const clap_host_thread_check THREADS{[](const clap_host*) { return true; },
                                     [](const clap_host*) { return true; }};

const clap_host_gui GUI{
    [](const clap_host*) {},
    [](const clap_host* h, uint32_t width, uint32_t height) {
      // Recorded before the answer is given, so a refused resize shows up as well.
      of(h).resize_requests.emplace_back(width, height);
      return of(h).accept_resize;
    },
    [](const clap_host*) { return true; },
    [](const clap_host*) { return true; },
    [](const clap_host*, bool) {}};

}  // namespace

Module::Module(const std::string& path, bool init_entry) : path_(path) {
  // Kept mapped after dlclose: the drawing libraries the module pulls in (pixman through
  // cairo) allocate when they load, and once unmapped the leak check would count that
  // memory against every end-to-end test.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    // Read straight after the failure, as a later dl call would replace the message. entry_ stays
    // null, so loaded() reports false.
    error_ = dlerror();
    return;
  }
  // The symbol is a struct, not a function, so its address is the entry itself.
  entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, "clap_entry"));
  if (!entry_) {
    error_ = "no clap_entry in " + path;
    return;
  }
  // Remembers whether this init succeeded, so that the destructor balances it and nothing else;
  // inits made by a test through entry() are the test's own to undo.
  if (init_entry) initialised_ = entry_->init(path.c_str());
}

Module::~Module() {
  // deinit is code inside the module, so it has to run before the handle is closed.
  if (entry_ && initialised_) entry_->deinit();
  if (handle_) dlclose(handle_);
}

const clap_plugin_factory* Module::factory() const {
  if (!entry_) return nullptr;
  return static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

Host::Host() {
  host_.clap_version = CLAP_VERSION_INIT;
  // The callbacks find their Host by this address, so it has to stay where it was constructed
  // while a plug-in holds clap().
  host_.host_data = this;
  host_.name = "qel-7t test host";
  host_.vendor = "Tarsen Labs";
  host_.url = "";
  host_.version = "1.0";
  host_.get_extension = [](const clap_host* h, const char* id) -> const void* {
    auto* self = static_cast<Host*>(h->host_data);
    if (!id) return nullptr;
    ++self->asks[id];
    // The flags are read at the time of each ask, so a test has to change them before the plug-in
    // asks, which can be as early as its init.
    if (self->offer_thread_check && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &THREADS;
    if (self->offer_log && std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    if (self->offer_params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
    if (self->offer_timer && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMERS;
    if (self->offer_fds && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &FDS;
    if (self->offer_gui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI;
    return nullptr;
  };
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
