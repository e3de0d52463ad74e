// The module's one export.
#include <clap/entry.h>

#include "qel7t_plugin.h"
#include "quillframe-clap/entry.h"

// constinit: the record is fixed at compile time, whatever order static objects start in.
extern "C" CLAP_EXPORT constinit const clap_plugin_entry clap_entry =
    quillframe_clap::Entry<qel7t_plugin::Qel7tPlugin>::record();
