#include "stores/Password.h"
