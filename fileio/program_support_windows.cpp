// program_support_windows.cpp -- a write to a closed pipe or a full disk fails with an error on Windows;
// there is no signal to keep away.
#include "program_support.h"

void ignoreWriteSignals() {}

// A Windows program started without a console stream gets none of its files at that number.
void keepStandardStreamsOpen() {}
