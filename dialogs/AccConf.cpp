#include "AccConf.h"
