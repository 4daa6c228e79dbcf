#include "core/util/format.h"
