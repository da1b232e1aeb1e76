#include "platform/RecordFile.h"
