// kurvex.h -- reads a scan-info file of at most two curves and writes it as a POV-Ray point list.
#pragma once

#include <vector>

// One output point: the radius and the height of one pair of a scan-info line.
struct ProfilePoint {
    double x = 0.0;
    double y = 0.0;
};

using ProfileOutline = std::vector<ProfilePoint>;
