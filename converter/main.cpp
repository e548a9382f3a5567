// main.cpp -- kurvex
#include "kurvex.h"
int main(int, char**) { return 0; }
