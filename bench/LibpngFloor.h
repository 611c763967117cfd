#pragma once
// The floor of an icon save: libpng straight into the file with its fastest settings (no row
// filter, the given deflate level), then one fsync. Shared by the icon benchmarks of every binding.
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovra::bench {

// rgba holds side x side pixels, 4 bytes each, row after row. The row filter may be chosen:
// for icon pixels the Up filter at level 1 is libpng's fastest setting.
inline bool writeWithLibpng(const std::string& path, const std::vector<std::uint8_t>& rgba,
                            std::uint32_t side, int level, int filter = PNG_FILTER_NONE) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::size_t row = 0; row < side; ++row) {
        png_write_row(png, rgba.data() + row * side * 4);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const bool synced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    return std::fclose(file) == 0 && synced;
}

}  // namespace tovra::bench
