// safe_file.cpp
#include "safe_file.h"
