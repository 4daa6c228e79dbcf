#include "core/services/commands.h"
