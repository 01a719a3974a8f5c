#pragma once
#include "shell/ui/window.h"
#include "shell/core/fine.h"
