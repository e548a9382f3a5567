// input.cpp
#include "input.h"
