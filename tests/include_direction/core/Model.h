// A core file that reaches up into the windows.
#pragma once

#include "windows/Shown.h"
