// The module's one export.
#include <clap/entry.h>

#include "qel7t_plugin.h"
#include "quillframe-clap/entry.h"

// constinit: a host may read the record before any of our static initialisers run.
extern "C" CLAP_EXPORT constinit const clap_plugin_entry clap_entry =
    quillframe_clap::Entry<qel7t_plugin::Qel7tPlugin>::record();
