#include "core/tools/backup.h"
