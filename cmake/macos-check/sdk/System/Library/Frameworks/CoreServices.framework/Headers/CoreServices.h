/* CoreServices: linked by the library, no declaration of it is used. */
#ifndef _TOVRA_CORESERVICES_H
#define _TOVRA_CORESERVICES_H
#endif
