#pragma once
#include "editors/core/tree.h"
