// sdl_dummy_driver.cpp -- linked into the test programs of the editor's SDL parts: they run on SDL's dummy
// video driver, with no display, and so do the programs they start unless a test chooses otherwise.
#include <cstdlib>

namespace {

// Before main, so before any test; a driver chosen outside (a developer's run) is kept.
const int kDummyDriverChosen = setenv("SDL_VIDEODRIVER", "dummy", 0);

}  // namespace
