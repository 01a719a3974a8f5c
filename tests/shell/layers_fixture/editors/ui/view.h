#pragma once
#include "shell/ui/window.h"
#include "editors/core/tree.h"
