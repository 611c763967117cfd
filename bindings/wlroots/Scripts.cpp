// Scripts are not available on wlroots compositors; WlrootsScripts.h holds the whole service.
#include "WlrootsScripts.h"
