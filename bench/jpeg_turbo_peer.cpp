// A peer for the benchmarks: libjpeg-turbo alone on the same JPEG files, one
// thread per core, printing the time.
//
//   jpeg_turbo_peer eighth FILE...          decodes each at 1/8 of its size (the sheet)
//   jpeg_turbo_peer recode QUALITY FILE...  decodes each whole and encodes it again
//                                           at the quality, 4:2:0 (the compression tool)

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    const bool recode = argc > 2 && std::strcmp(argv[1], "recode") == 0;
    const bool eighth = argc > 1 && std::strcmp(argv[1], "eighth") == 0;
    const int quality = recode ? std::atoi(argv[2]) : 0;
    std::vector<const char *> files(argv + (recode ? 3 : 2), argv + argc);
    if ((!recode && !eighth) || files.empty()) {
        std::fprintf(stderr, "usage: jpeg_turbo_peer eighth FILE... | recode QUALITY FILE...\n");
        return 2;
    }
    std::atomic<size_t> next = 0;
    std::atomic<unsigned long> written = 0;
    auto work = [&] {
        tjhandle decoder = tjInitDecompress();
        tjhandle encoder = tjInitCompress();
        std::vector<unsigned char> pixels;
        for (size_t i = next++; i < files.size(); i = next++) {
            std::ifstream in(files[i], std::ios::binary | std::ios::ate);
            std::vector<unsigned char> jpeg(size_t(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char *>(jpeg.data()), std::streamsize(jpeg.size()));
            int w = 0, h = 0, subsampling = 0, colourspace = 0;
            if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace) != 0)
                continue;
            const tjscalingfactor scale = eighth ? tjscalingfactor{1, 8} : tjscalingfactor{1, 1};
            const int sw = TJSCALED(w, scale);
            const int sh = TJSCALED(h, scale);
            pixels.resize(size_t(sw) * sh * 4);
            tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), sw, 0, sh, TJPF_BGRX, 0);
            if (recode) {
                unsigned char *out = nullptr;
                unsigned long size = 0;
                if (tjCompress2(encoder, pixels.data(), sw, 0, sh, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0) == 0)
                    written += size;
                tjFree(out);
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
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (recode)
        std::printf("%zu files recoded at %d in %.0f ms, %lu bytes\n", files.size(), quality, ms, written.load());
    else
        std::printf("%zu files decoded at 1/8 in %.0f ms\n", files.size(), ms);
    return 0;
}
