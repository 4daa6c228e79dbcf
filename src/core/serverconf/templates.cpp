#include "core/serverconf/templates.h"
