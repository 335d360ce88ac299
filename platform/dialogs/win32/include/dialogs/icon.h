// Icons: the system's icon handles, loaded from the program's icon resources
// (they live as long as the program).
#pragma once

#include "dialogs/resources.h"
#include "dialogs/types.h"
