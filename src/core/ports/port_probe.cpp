#include "core/ports/port_probe.h"
