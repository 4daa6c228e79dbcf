#include "core/services/command_runner.h"
