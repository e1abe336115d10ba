#pragma once
// The doubles declare the render-to-window node beside the other image nodes.
#include "tests/composition/doubles/node/pim.image/pim.image.h"
