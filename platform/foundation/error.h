// platform::Error lives beside Value, which carries it.
#pragma once
#include "platform/foundation/value.h"
