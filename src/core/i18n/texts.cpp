#include "core/i18n/texts.h"
