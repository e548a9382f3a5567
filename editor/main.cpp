// main.cpp -- kurvel, the profile editor: start-up, main loop, shut-down.
#include "app.h"

int main(int, char**) {
    return 0;
}
