// libgstoptifix.so: the plug-in description GStreamer's registry reads, and where the
// installed plug-in file lies.
#include "gst/optifix_elements.h"

#if __has_include("optifix_version.h")
#include "optifix_version.h"
#else
#define OPTIFIX_VERSION "1.0.0"
#endif

#define PACKAGE "optifix"

namespace {

gboolean pluginInit(GstPlugin* plugin)
{
#ifdef OPTIFIX_INSTALLED_PLUGIN_DIR
    // Relative to this library's folder, so that an installed tree may move.
    return optifix_gst_register(plugin, OPTIFIX_INSTALLED_PLUGIN_DIR "/" OPTIFIX_PLUGIN_FILE_NAME);
#else
    return optifix_gst_register(plugin, OPTIFIX_INSTALLED_PLUGIN_FILE);
#endif
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, optifix,
                  "Lens correction through the filters of the Optifix plug-in file", pluginInit, OPTIFIX_VERSION,
                  "MIT/X11", "Optifix", "https://optifix.invalid/")
