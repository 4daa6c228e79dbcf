#include "core/i18n/version.h"
