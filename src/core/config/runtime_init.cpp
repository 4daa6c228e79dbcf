#include "core/config/runtime_init.h"
