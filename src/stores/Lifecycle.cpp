#include "stores/Lifecycle.h"
