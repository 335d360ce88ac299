#include "eval/metrics.h"
