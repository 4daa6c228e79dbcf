#include "core/services/service_query.h"
