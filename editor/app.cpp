// app.cpp
#include "app.h"
