#include "PrnConf.h"
