#include "PeriodFilter.h"
