#include "core/services/service_control.h"
