// save_file.cpp
#include "save_file.h"
