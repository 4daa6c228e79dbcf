#include "core/app/links.h"
