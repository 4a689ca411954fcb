#include "TempConf.h"
