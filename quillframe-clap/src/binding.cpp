/*
 * Gathers the host's extensions into one record of typed pointers and sends messages and thread
 * questions through it. A pointer is null where the host lacks the extension, so each use tests
 * the pointer and then the function in it. Messages go to the host's log, or to stderr without
 * one.
 */
#include "quillframe-clap/binding.h"

#include <cstdio>
#include <string>

namespace quillframe_clap::binding {

namespace {

template <class Ext>
const Ext* extension(const clap_host* host, const char* id) {
  if (!host || !host->get_extension) return nullptr;
  return static_cast<const Ext*>(host->get_extension(host, id));
}

}  // namespace

Host Host::ask(const clap_host* host) {
  return {host,
          extension<clap_host_log>(host, CLAP_EXT_LOG),
          extension<clap_host_thread_check>(host, CLAP_EXT_THREAD_CHECK),
          extension<clap_host_params>(host, CLAP_EXT_PARAMS),
          extension<clap_host_gui>(host, CLAP_EXT_GUI),
          extension<clap_host_timer_support>(host, CLAP_EXT_TIMER_SUPPORT),
          extension<clap_host_posix_fd_support>(host, CLAP_EXT_POSIX_FD_SUPPORT)};
}

void report(const Host& host, std::string_view message) {
  // The view need not end in a zero, which both C calls below rely on.
  const std::string text(message);
  if (host.log && host.log->log) {
    host.log->log(host.host, CLAP_LOG_ERROR, text.c_str());
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

// A host that cannot answer counts as a yes, so only an outright no from it gives false.
bool on_main_thread(const Host& host) {
  const auto* check = host.thread_check;
  return !check || !check->is_main_thread || check->is_main_thread(host.host);
}

bool on_audio_thread(const Host& host) {
  const auto* check = host.thread_check;
  return !check || !check->is_audio_thread || check->is_audio_thread(host.host);
}

void report_fault(const char* plugin_id, std::string_view text) {
  const std::string line =
      (plugin_id ? std::string(plugin_id) + ": " : std::string()) + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace quillframe_clap::binding
