/* No include guard: assert follows NDEBUG at each inclusion, as the C standard asks. */
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
#ifdef __cplusplus
extern "C" {
#endif
void __assert_rtn(const char* function, const char* file, int line, const char* expression)
    __attribute__((__noreturn__, __cold__));
#ifdef __cplusplus
}
#endif
#define assert(e) \
    (__builtin_expect(!(e), 0) ? __assert_rtn(__func__, __FILE__, __LINE__, #e) : (void)0)
#endif
