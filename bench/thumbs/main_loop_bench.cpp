// The longest stall of the main loop while a big picture's thumbnail is made: through the
// program's thumbnail jobs (made on a worker, written on the main loop), beside the same
// thumbnail made on the main loop itself and beside vipsthumbnail's time for the same file. A
// 2 ms timer ticks on the main loop; a stall is the longest time between two ticks.
#include <glib.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "thumbs/image_thumb_jobs.h"
#include "thumbs/thumb_commands.h"

// posix_spawnp hands the child this environment, so vipsthumbnail is found on the bench's own PATH
// and runs with the same settings.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady_clock span to fractional milliseconds, so 2,500,000 ns prints as 2.5; every
// figure in the table passes through here.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A scanned page: 1 bit per pixel, grey, text-like stripes.
void write_bilevel_png(const fs::path& file, std::uint32_t side) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + file.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here when a write fails, and the jump becomes an exception that leaves the
    // function.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
    png_init_io(png, f);
    // Bit depth 1 in grey packs eight pixels into a byte, so an 11585-pixel row takes (11585 + 7)
    // / 8 = 1449 bytes, the size of row below.
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((side + 7) / 8);
    for (std::uint32_t y = 0; y < side; ++y) {
        // Rows come in bands of 24 and every third band is all 0xff (white). In the other bands a
        // byte is 0x81 where (i * 7 + y / 3) % 5 is 0, which leaves its two outer pixels white and
        // blackens the six between. For y = 30 (band 1), i = 0 gives 10 % 5 = 0, a dark byte, and
        // i = 1 gives 17 % 5 = 2, a white one.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = (y / 24) % 3 == 0 ? 0xff : static_cast<png_byte>(((i * 7 + y / 3) % 5) ? 0xff : 0x81);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void write_rgb_png(const fs::path& file, std::uint32_t w, std::uint32_t h) {
    // Three bytes per pixel, row by row; the count is formed in size_t so large sides do not wrap
    // in 32 bits. 8000x6000 needs 144,000,000 bytes.
    std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
            // Red ramps across, green ramps down with +60 blocks where (x / 97 + y / 61) % 7 is 0,
            // and blue follows x ^ y, so the picture is not flat and decoding and scaling do real
            // work.
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h + ((x / 97 + y / 61) % 7 == 0 ? 60 : 0));
            p[2] = static_cast<std::uint8_t>(128 + ((x ^ y) & 63));
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGB;
    // The zeros are libpng's convert-to-8-bit flag and a row stride that libpng derives from the
    // width; on failure img.message holds libpng's reason.
    if (!png_image_write_to_file(&img, file.c_str(), 0, px.data(), 0, nullptr))
        throw std::runtime_error(std::string("png write failed: ") + img.message);
}

// Spawns vipsthumbnail once to fit the file into a 480-pixel box as lossless WebP (the [lossless]
// suffix on the output). The clock runs from just before the spawn to the child's exit, so process
// start-up is counted.
double vipsthumbnail_ms(const fs::path& in, const fs::path& out) {
    std::vector<std::string> args = {"vipsthumbnail", in.string(), "-s", "480", "-o", out.string() + "[lossless]"};
    std::vector<char*> argv;
    // The char pointers point into args' strings, so args must live until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("vipsthumbnail cannot be started (Debian package libvips-tools)");
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as a failure, just as a non-zero exit code does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("vipsthumbnail failed on " + in.string());
    return ms(Clock::now() - t0);
}

// The figures of one measure call. total_ms runs from the call of start until finish,
// longest_stall_ms is the widest gap between ticks, and error is the text handed to finish, which
// is empty on success.
struct Run {
    double total_ms = 0;
    double longest_stall_ms = 0;
    std::string error;
};

// Runs the main loop, ticking, from `start` until `finish` is called; answers the figures.
Run measure(const std::function<void(std::function<void(std::string)>)>& start) {
    // The loop runs the default context, which is where g_timeout_add and g_idle_add (without a
    // context) put their sources.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    struct Ticks {
        Clock::time_point last;
        Clock::duration longest{};
    } ticks{Clock::now()};
    // Every 2 ms tick keeps the widest gap since the previous tick. On a free loop the gaps stay
    // near 2 ms, while a callback that blocks for 400 ms yields a gap of about 402 ms.
    const guint timer = g_timeout_add(2, [](gpointer p) -> gboolean {
        auto* t = static_cast<Ticks*>(p);
        const auto now = Clock::now();
        t->longest = std::max(t->longest, now - t->last);
        t->last = now;
        return G_SOURCE_CONTINUE;
    }, &ticks);
    Run run;
    const auto t0 = Clock::now();
    // The finish callback captures run, t0 and loop by reference, so it may only be called while
    // this measure call is still running.
    start([&](std::string error) {
        run.error = std::move(error);
        run.total_ms = ms(Clock::now() - t0);
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    // The timer holds a pointer to this call's ticks, so it has to be removed before they go out
    // of scope.
    g_source_remove(timer);
    // The last stretch, up to the answer, counts too.
    run.longest_stall_ms = ms(std::max(ticks.longest, Clock::now() - ticks.last));
    g_main_loop_unref(loop);
    return run;
}

}  // namespace

int main() {
    // mkdtemp fills in the XXXXXX in place. The directory is removed at the end whether the bench
    // succeeded or not.
    char tmpl[] = "/tmp/thumbs-loop-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path local = dir / "local";
    int rc = 0;
    try {
        const fs::path bilevel = dir / "scan.png", photo = dir / "photo.png";
        // The scan is 11585 pixels square, about 134 million pixels at 1449 bytes per row.
        write_bilevel_png(bilevel, 11585);
        write_rgb_png(photo, 8000, 6000);
        // What the machine's own scheduling costs a loop that does nothing for a few seconds.
        const Run idle = measure([](std::function<void(std::string)> finish) {
            // finish is moved to the heap because it must outlive this lambda. The 3000 ms timeout
            // calls it once with an empty error, frees it and removes itself.
            auto* done = new std::function<void(std::string)>(std::move(finish));
            g_timeout_add(3000, [](gpointer p) -> gboolean {
                auto* f = static_cast<std::function<void(std::string)>*>(p);
                (*f)("");
                delete f;
                return G_SOURCE_REMOVE;
            }, done);
        });
        std::printf("an idle main loop over 3 s: longest stall %.1f ms\n", idle.longest_stall_ms);
        thumbs::ImageThumbJobs jobs;
        std::printf("longest main-loop stall while one thumbnail is made (a 2 ms timer ticks on the loop)\n");
        std::printf("%-24s %22s %22s %16s\n", "source", "worker: stall / total", "main loop: stall", "vipsthumbnail");
        for (const auto& [label, file] : {std::pair{"PNG 11585x11585 1-bit", bilevel}, {"PNG 8000x6000 RGB", photo}}) {
            const Run worker = measure([&](std::function<void(std::string)> finish) {
                // finish is copied into the responder because this lambda's parameter is gone once
                // generate returns. The answer's error, or nothing when ok is set, becomes the
                // run's error.
                jobs.generate(local, "bench", file.string(), platform::Responder([finish](const platform::CommandAnswer& a) {
                                  finish(a.ok ? "" : a.error);
                              }));
            });
            const Run inline_run = measure([&](std::function<void(std::string)> finish) {
                // As the command ran before: the whole thumbnail inside one turn of the loop.
                g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
                    auto* args = static_cast<std::pair<fs::path, std::function<void(std::string)>>*>(p);
                    // The file lies in dir, so its parent_path() / "local" is the same folder that
                    // the worker run writes to.
                    const auto a = thumbs::generate_image_thumb(args->first.parent_path() / "local", "bench",
                                                                args->first.string());
                    args->second(a.ok ? "" : a.error);
                    delete args;
                    return G_SOURCE_REMOVE;
                }, new std::pair<fs::path, std::function<void(std::string)>>(file, finish), nullptr);
            });
            // At most one of the runs fails per file here, so joining the two error texts shows
            // whichever is set.
            if (!worker.error.empty() || !inline_run.error.empty())
                throw std::runtime_error("thumbnail failed: " + worker.error + inline_run.error);
            // vipsthumbnail is timed once, on its own, outside any main loop.
            const double vips = vipsthumbnail_ms(file, dir / "vips.webp");
            std::printf("%-24s %9.1f / %7.1f ms %19.1f ms %13.1f ms\n", label, worker.longest_stall_ms, worker.total_ms,
                        inline_run.longest_stall_ms, vips);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        rc = 1;
    }
    // The error_code overload keeps a failed cleanup from throwing past the return.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
