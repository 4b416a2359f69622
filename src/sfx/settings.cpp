// The process-wide settings record; zero-initialised as a static object.
#include "sfx/settings.h"

SfxSettings gSettings;
