#include "core/services/init_bat.h"
