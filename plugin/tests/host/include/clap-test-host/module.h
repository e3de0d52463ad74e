#pragma once
// A minimal CLAP host for end-to-end tests: loads the built module through dlopen and
// drives it through the real ABI, as a host would.

#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace clap_test_host {

// The loaded module. The entry's init runs on load when `init_entry` is set; deinit and
// dlclose run on destruction.
class Module {
 public:
  explicit Module(const std::string& path, bool init_entry = true);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  bool initialised() const { return initialised_; }
  const std::string& error() const { return error_; }
  const clap_plugin_entry& entry() const { return *entry_; }
  const clap_plugin_factory* factory() const;

 private:
  void* handle_ = nullptr;
  const clap_plugin_entry* entry_ = nullptr;
  bool initialised_ = false;
  std::string path_;
  std::string error_;
};

// The host record handed to plug-ins. It offers "clap.log", "clap.params" and
// "clap.timer-support" (each can be withheld), and on request "clap.posix-fd-support" and
// "clap.thread-check" (which calls every thread both main and audio thread, as a host
// that runs all on one thread), and records what the plug-in asks of it.
class Host {
 public:
  Host();
  const clap_host* clap() const { return &host_; }

  bool offer_log = true;
  bool offer_params = true;
  bool offer_timer = true;
  bool offer_fds = false;  // "clap.posix-fd-support"
  bool offer_gui = true;
  bool offer_thread_check = false;
  bool accept_resize = true;  // the answer to "clap.gui" request_resize

  std::vector<std::string> log;  // messages the plug-in wrote to "clap.log"
  std::map<std::string, int> asks;  // get_extension calls by id, answered or not
  int restart_requests = 0;
  int process_requests = 0;
  int callback_requests = 0;
  int flush_requests = 0;
  std::vector<std::uint32_t> rescans;  // flags of each rescan
  std::vector<std::uint32_t> timers;   // registered timer ids
  std::uint32_t next_timer = 1;
  std::vector<int> fds;                // watched descriptors
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;

 private:
  clap_host host_{};
};

}  // namespace clap_test_host
