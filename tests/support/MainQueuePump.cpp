#include "support/MainQueuePump.h"
