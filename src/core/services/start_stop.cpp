#include "core/services/start_stop.h"
