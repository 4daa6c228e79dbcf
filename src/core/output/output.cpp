#include "core/output/output.h"
