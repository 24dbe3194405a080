// libgstoptifix.so: the plug-in description GStreamer's registry reads.
#include "gst/optifix_elements.h"

#define PACKAGE "optifix"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, optifix,
                  "Lens correction through the filters of the Optifix plug-in file", optifix_gst_plugin_init,
                  OPTIFIX_VERSION, "MIT/X11", "Optifix", "https://optifix.invalid/")
