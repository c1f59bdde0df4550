#include "MemoView.h"
