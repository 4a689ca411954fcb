#include "CompConf.h"
