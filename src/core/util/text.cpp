#include "core/util/text.h"
