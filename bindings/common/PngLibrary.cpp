/*
 * Resolves libpng and zlib functions into one table per library, filled on the first call and
 * shared by later ones. A failed load or lookup is kept with its table and not tried again, so
 * callers test missing before they call through a pointer.
 */
#include "PngLibrary.h"

#include <cstdio>

#include "LoadedLibrary.h"
#include "LogPrefix.h"

namespace tovra::common {

namespace {

// The pointers get their types from the build's png.h by an unchecked cast, so this soname has to
// name the ABI which that header describes.
constexpr char kLibpng[] = "libpng16.so.16";
constexpr char kZlib[] = "libz.so.1";

// Results are ignored because the library keeps the first failure: without png_image_free even the
// encoder, which never calls it, gets an unusable table.
void lookUpLibpng(LoadedLibrary& library, Libpng& png) {
    library.lookUp("png_create_write_struct", png.createWriteStruct);
    library.lookUp("png_create_info_struct", png.createInfoStruct);
    library.lookUp("png_destroy_write_struct", png.destroyWriteStruct);
    library.lookUp("png_set_longjmp_fn", png.setLongjmpFn);
    library.lookUp("png_longjmp", png.longjmp);
    library.lookUp("png_error", png.error);
    library.lookUp("png_get_io_ptr", png.getIoPtr);
    library.lookUp("png_set_write_fn", png.setWriteFn);
    library.lookUp("png_set_compression_level", png.setCompressionLevel);
    library.lookUp("png_set_compression_strategy", png.setCompressionStrategy);
    library.lookUp("png_set_compression_buffer_size", png.setCompressionBufferSize);
    library.lookUp("png_set_filter", png.setFilter);
    library.lookUp("png_set_IHDR", png.setIhdr);
    library.lookUp("png_set_bgr", png.setBgr);
    library.lookUp("png_set_swap_alpha", png.setSwapAlpha);
    library.lookUp("png_write_info", png.writeInfo);
    library.lookUp("png_write_row", png.writeRow);
    library.lookUp("png_write_end", png.writeEnd);
    library.lookUp("png_image_begin_read_from_memory", png.imageBeginReadFromMemory);
    library.lookUp("png_image_finish_read", png.imageFinishRead);
    library.lookUp("png_image_free", png.imageFree);
}

void lookUpZlib(LoadedLibrary& library, Zlib& z) {
    library.lookUp("crc32", z.crc);
}

}  // namespace

const Libpng& libpng() {
    return functionTable(kLibpng, lookUpLibpng);
}

const Zlib& zlib() {
    return functionTable(kZlib, lookUpZlib);
}

// Keeps no record of earlier calls, so each call adds a line.
void logMissingLibrary(const char* what, const std::string& missing) {
    // One fwrite per line, so that lines of different threads do not interleave.
    const std::string line = logLinePrefix() + what + ": " + missing + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tovra::common
