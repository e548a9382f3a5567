// renderer.cpp
#include "renderer.h"
