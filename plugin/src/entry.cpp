// The module's one export.
#include <clap/entry.h>

#include "qel7t_plugin.h"
#include "quillframe-clap/entry.h"

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry =
    quillframe_clap::Entry<qel7t_plugin::Qel7tPlugin>::record();
