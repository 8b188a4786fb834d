// A library that loads but is no driver: it lacks "LibFactoryFunction".
#include "sqlweave_no_factory_plugin_export.h"

extern "C" SQLWEAVE_NO_FACTORY_PLUGIN_EXPORT int notAFactory() { return 1; }
