#include "core/config/settings.h"
