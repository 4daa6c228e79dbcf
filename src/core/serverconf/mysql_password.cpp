#include "core/serverconf/mysql_password.h"
