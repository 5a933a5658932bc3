// The registry lives in the public headers so that the other libraries use the same one.
#pragma once
#include "qel/handle_registry.h"
