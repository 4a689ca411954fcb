#include "LogConf.h"
