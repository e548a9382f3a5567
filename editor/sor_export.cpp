// sor_export.cpp
#include "sor_export.h"
