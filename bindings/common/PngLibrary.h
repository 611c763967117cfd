#pragma once
// libpng and zlib, loaded by soname on first use: only icons need them, so no desktop module
// links them and a process that never saves an icon never loads them.
#include <png.h>
#include <zlib.h>

#include <string>

#include "LoadedLibrary.h"

namespace tovra::common {

// The libpng functions the icon code calls, looked up once.
struct Libpng : FunctionTable {
    decltype(&png_create_write_struct) createWriteStruct = nullptr;
    decltype(&png_create_info_struct) createInfoStruct = nullptr;
    decltype(&png_destroy_write_struct) destroyWriteStruct = nullptr;
    decltype(&png_set_longjmp_fn) setLongjmpFn = nullptr;
    decltype(&png_longjmp) longjmp = nullptr;
    decltype(&png_error) error = nullptr;
    decltype(&png_get_io_ptr) getIoPtr = nullptr;
    decltype(&png_set_write_fn) setWriteFn = nullptr;
    decltype(&png_set_compression_level) setCompressionLevel = nullptr;
    decltype(&png_set_compression_strategy) setCompressionStrategy = nullptr;
    decltype(&png_set_compression_buffer_size) setCompressionBufferSize = nullptr;
    decltype(&png_set_filter) setFilter = nullptr;
    decltype(&png_set_IHDR) setIhdr = nullptr;
    decltype(&png_set_bgr) setBgr = nullptr;
    decltype(&png_set_swap_alpha) setSwapAlpha = nullptr;
    decltype(&png_write_info) writeInfo = nullptr;
    decltype(&png_write_row) writeRow = nullptr;
    decltype(&png_write_end) writeEnd = nullptr;
    decltype(&png_image_begin_read_from_memory) imageBeginReadFromMemory = nullptr;
    decltype(&png_image_finish_read) imageFinishRead = nullptr;
    decltype(&png_image_free) imageFree = nullptr;
};

// Null functions and a reason when libpng (or one of its functions) is missing.
const Libpng& libpng();

// zlib's CRC-32, which a PNG's chunks carry.
struct Zlib : FunctionTable {
    decltype(&::crc32) crc = nullptr;
};

const Zlib& zlib();

// Writes "<what>: <missing>" as a log line (standard error, the bindings' prefix): the reason a
// call that needs the library gives its failure result.
void logMissingLibrary(const char* what, const std::string& missing);

}  // namespace tovra::common
