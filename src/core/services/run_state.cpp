#include "core/services/run_state.h"
