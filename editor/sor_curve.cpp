// sor_curve.cpp
#include "sor_curve.h"
