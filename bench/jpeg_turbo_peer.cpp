// A peer for the benchmarks: libjpeg-turbo alone (and libpng) on the same JPEG
// files, one thread per core, printing the time.
//
//   jpeg_turbo_peer eighth FILE...          decodes each at 1/8 of its size (the sheet)
//   jpeg_turbo_peer recode QUALITY FILE...  decodes each whole and encodes it again
//                                           at the quality, 4:2:0 (the compression tool)
//   jpeg_turbo_peer png OUTDIR FILE...      decodes each whole to RGB and writes it as
//                                           OUTDIR/NAME.png with libpng, the "sub"
//                                           filter and zlib level 2 (the conversion tool)

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Picks the scale, the pixel format and what follows the decoding. In main, Eighth also stands for
// an unknown verb until the usage test turns that away.
enum class Mode { Eighth, Recode, Png };

// Writes 8-bit RGB rows as a PNG file; the bytes written, 0 on failure.
unsigned long writePng(const std::string &path, const unsigned char *rgb, int width, int height)
{
    // An error inside libpng jumps back to the setjmp below, which frees its structures, closes
    // the file and returns 0. Such a jump runs no destructors, so objects that need one should not
    // be created between the setjmp and the end of the writing.
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The test of info comes first: when png could not be made, info is null too, and setjmp is
    // never reached with a null png.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Rows are taken as packed, 3 bytes a pixel with no padding, which is how main has them
    // decoded. The size_t keeps the offset of a late row in a large picture from overflowing an
    // int.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The position after the last write is the file's size, so it has to be asked for before the
    // file is closed. A failing ftell gives -1, which becomes 0 below.
    const long size = std::ftell(file);
    std::fclose(file);
    return size > 0 ? (unsigned long)size : 0;
}

// "photos/a.b.jpg" gives "a.b". Without a slash, npos + 1 wraps to 0 and the whole name is kept;
// without a dot, substr runs to the end.
std::string baseName(const char *path)
{
    std::string name(path);
    name = name.substr(name.find_last_of('/') + 1);
    return name.substr(0, name.find_last_of('.'));
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string verb = argc > 1 ? argv[1] : "";
    const Mode mode = verb == "recode" ? Mode::Recode : verb == "png" ? Mode::Png : Mode::Eighth;
    // The quality or the output folder sits in argv[2], which moves the files to 3. For "recode 80
    // a.jpg" argc is 4, just above first; without the file it is 3, and the usage is printed.
    const int first = mode == Mode::Eighth ? 2 : 3;
    if ((verb != "eighth" && verb != "recode" && verb != "png") || argc <= first) {
        std::fprintf(stderr, "usage: jpeg_turbo_peer eighth FILE... | recode QUALITY FILE... | png OUTDIR FILE...\n");
        return 2;
    }
    const int quality = mode == Mode::Recode ? std::atoi(argv[2]) : 0;
    const std::string outDir = mode == Mode::Png ? argv[2] : "";
    std::vector<const char *> files(argv + first, argv + argc);
    std::atomic<size_t> next = 0;
    std::atomic<unsigned long> written = 0;
    auto work = [&] {
        // Both handles belong to this thread alone, as a TurboJPEG handle must not be shared by
        // threads working at once.
        tjhandle decoder = tjInitDecompress();
        tjhandle encoder = tjInitCompress();
        std::vector<unsigned char> pixels;
        // next++ on the atomic gives each index to one thread only. A thread stops at the first
        // index past the end.
        for (size_t i = next++; i < files.size(); i = next++) {
            std::ifstream in(files[i], std::ios::binary | std::ios::ate);
            std::vector<unsigned char> jpeg(size_t(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char *>(jpeg.data()), std::streamsize(jpeg.size()));
            int w = 0, h = 0, subsampling = 0, colourspace = 0;
            if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace) != 0)
                continue;
            const tjscalingfactor scale = mode == Mode::Eighth ? tjscalingfactor{1, 8} : tjscalingfactor{1, 1};
            const int sw = TJSCALED(w, scale);
            const int sh = TJSCALED(h, scale);
            // writePng wants 3 bytes a pixel, while the other two modes work with 4. The encoder
            // below is told TJPF_BGRX outright, so the format for Recode has to change in both
            // places.
            const int format = mode == Mode::Png ? TJPF_RGB : TJPF_BGRX;
            // The buffer is kept from file to file and allocates again only for a larger picture.
            // The pitch of 0 passed below means packed rows, so this size is exact.
            pixels.resize(size_t(sw) * sh * size_t(tjPixelSize[format]));
            tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), sw, 0, sh, format, 0);
            if (mode == Mode::Recode) {
                // A null buffer lets TurboJPEG allocate the output itself, which is why it is
                // released with tjFree, whether or not the encoding succeeded.
                unsigned char *out = nullptr;
                unsigned long size = 0;
                if (tjCompress2(encoder, pixels.data(), sw, 0, sh, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0) == 0)
                    written += size;
                tjFree(out);
            } else if (mode == Mode::Png) {
                written += writePng(outDir + "/" + baseName(files[i]) + ".png", pixels.data(), sw, sh);
            }
        }
        tjDestroy(encoder);
        tjDestroy(decoder);
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(work);
    for (auto &thread : threads)
        thread.join();
    // Taken after the joins, so the slowest thread counts, and written is no longer changing when
    // it is printed.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The number printed is that of the files given, including those skipped for an unreadable
    // header.
    if (mode == Mode::Recode)
        std::printf("%zu files recoded at %d in %.0f ms, %lu bytes\n", files.size(), quality, ms, written.load());
    else if (mode == Mode::Png)
        std::printf("%zu files written as PNG in %.0f ms, %lu bytes\n", files.size(), ms, written.load());
    else
        std::printf("%zu files decoded at 1/8 in %.0f ms\n", files.size(), ms);
    return 0;
}
