// The GStreamer elements over the filters of one plug-in file.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// The GStreamer plug-in's init: finds and loads the plug-in file (OPTIFIX_PLUGIN_FILE,
// else the file beside this library, else `installedPluginFile` when not null, taken
// from this library's folder unless absolute) and registers one element per filter it offers. A missing or unloadable file is reported
// once on the GStreamer log and registers nothing; the GStreamer plug-in still loads.
gboolean optifix_gst_register(GstPlugin* plugin, const char* installedPluginFile);

G_END_DECLS
