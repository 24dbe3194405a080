// The GStreamer elements over the filters of one plug-in file.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// The plug-in's init function: finds and loads the plug-in file and registers one
// element per filter it offers. A missing or unloadable file is reported once on the
// GStreamer log and registers nothing; the GStreamer plug-in itself still loads.
gboolean optifix_gst_plugin_init(GstPlugin* plugin);

G_END_DECLS
