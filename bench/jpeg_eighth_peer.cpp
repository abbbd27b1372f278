// A peer for the sheet's benchmark: decodes JPEG files at 1/8 of their size
// with libjpeg-turbo alone, on one thread per core, and prints the time.
//
//   jpeg_eighth_peer FILE...

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

// The threads share one counter and each takes the next file when it is done with its last, so a
// few large files do not leave the other threads idle. The time covers starting the threads and
// reading the files as well as decoding.
int main(int argc, char *argv[])
{
    std::vector<const char *> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::fprintf(stderr, "usage: jpeg_eighth_peer FILE...\n");
        return 2;
    }
    std::atomic<size_t> next = 0;
    auto work = [&] {
        // One handle per thread, as a TurboJPEG handle must not be used by two threads at once.
        tjhandle handle = tjInitDecompress();
        std::vector<unsigned char> pixels;
        for (size_t i = next++; i < files.size(); i = next++) {
            std::ifstream in(files[i], std::ios::binary | std::ios::ate);
            std::vector<unsigned char> jpeg(size_t(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char *>(jpeg.data()), std::streamsize(jpeg.size()));
            int w = 0, h = 0, subsampling = 0, colourspace = 0;
            if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace) != 0)
                continue;
            // TJSCALED rounds up: a width of 1001 gives 126, not 125, and the buffer has to hold
            // that last column.
            const int sw = TJSCALED(w, (tjscalingfactor{1, 8}));
            const int sh = TJSCALED(h, (tjscalingfactor{1, 8}));
            pixels.resize(size_t(sw) * sh * 4);
            tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), sw, 0, sh, TJPF_BGRX, 0);
        }
        tjDestroy(handle);
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the number is not known; one thread then does the
    // work.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(work);
    for (auto &thread : threads)
        thread.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu files decoded at 1/8 in %.0f ms\n", files.size(), ms);
    return 0;
}
