#include "tests/model/fun_fixture.h"
