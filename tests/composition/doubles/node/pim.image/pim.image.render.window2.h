#pragma once
// The doubles declare the render-to-window node beside the other image nodes.
#include "node/pim.image/pim.image.h"
