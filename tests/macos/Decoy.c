/* A dylib wrong in each way the identity checks look for, yet a Mach-O x86-64 dylib: built with
 * another install name and versions, an older minimum system, a flat namespace, the wrong
 * libraries, an export too many and a symbol that no stub lists. It shows that every check
 * fails on the fault it is there for. */
void CGSecretFunction(void); /* in no stub: looked up when loaded */

__attribute__((visibility("default"))) void GetMainDisplayID(void) {
    CGSecretFunction();
}

__attribute__((visibility("default"))) void ExtraFunction(void) {}
