#include "core/app/startup.h"
