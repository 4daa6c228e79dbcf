#include "core/serverconf/access.h"
