#include "core/ports/port_rewrite.h"
