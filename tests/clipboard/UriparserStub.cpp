// A liburiparser.so.1 without any of uriparser's functions: what a process finds when its
// uriparser is not the one the library was built for.
extern "C" int tovra_stub_uriparser() {
    return 0;
}
