#include "core/i18n/catalog.h"
