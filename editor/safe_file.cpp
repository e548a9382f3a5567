// safe_file.cpp -- placeholder until safe replacement is built.
#include "safe_file.h"
bool replaceFile(const char*, const std::function<void(std::FILE*)>&) { return false; }
