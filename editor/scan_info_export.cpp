// scan_info_export.cpp
#include "scan_info_export.h"
