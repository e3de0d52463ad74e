#include "quillframe-clap/binding.h"

#include <clap/ext/thread-check.h>

#include <cstdio>
#include <string>

#include "quillframe-clap/log.h"

namespace quillframe_clap::binding {

void report(const clap_host* host, std::string_view message) {
  const std::string text(message);
  if (const auto* log = host_extension<clap_host_log>(host, CLAP_EXT_LOG); log && log->log) {
    log->log(host, CLAP_LOG_ERROR, text.c_str());
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool on_main_thread(const clap_host* host) {
  const auto* check = host_extension<clap_host_thread_check>(host, CLAP_EXT_THREAD_CHECK);
  return !check || !check->is_main_thread || check->is_main_thread(host);
}

void report_fault(const char* plugin_id, std::string_view text) {
  const std::string line =
      (plugin_id ? std::string(plugin_id) + ": " : std::string()) + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace quillframe_clap::binding
