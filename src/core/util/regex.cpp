#include "core/util/regex.h"
