#include "core/util/lines.h"
