// kurvex.cpp
#include "kurvex.h"
