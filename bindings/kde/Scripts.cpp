// The script service is declared whole in KdeScripts.h: there is nothing to run on Plasma.
#include "KdeScripts.h"
