#include "core/tools/logs.h"
