#include "core/services/prereq.h"
