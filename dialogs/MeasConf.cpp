#include "MeasConf.h"
