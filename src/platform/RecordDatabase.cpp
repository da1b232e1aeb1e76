#include "platform/RecordDatabase.h"
