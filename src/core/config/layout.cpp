#include "core/config/layout.h"
