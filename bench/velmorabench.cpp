// Frame rendering benchmarks: the program's renderer against the
// straightforward renderer it must match and a naive one, on one band and as
// whole frames on the view's thread pool. Every figure is wall time.

#include "platform/heapsettings.h"
#include "render/cgradient.h"
#include "render/csource.h"
#include "render/cwaveframe.h"
#include "render/cwavekernel.h"
#include "render/qtvelmora.h"
#include "render/rgb.h"
#include "tests/oracle/oraclerenderer.h"
#include "tests/support/cwavekernelprobe.h"
#include "tests/support/qtvelmoraprobe.h"

#include <QApplication>
#include <QImage>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
// Lets the AVX-512 and AVX2 rows below be built. Without it floorRow() has only the portable row
// to return.
#define BENCH_X86_64 1
#endif

namespace {

// Where a long run of the program has its phase after about 17 minutes.
constexpr double kStartPhase = -2500.0;

// A frame size in pixels and a number of sources. The three numbers together identify a view in
// viewFor(), and caseName() turns them into the end of a benchmark's name: 240, 135 and 20 give
// "240x135/20".
struct Case
{
    int width;
    int height;
    int sources;
};

std::string caseName(const Case &c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "/"
        + std::to_string(c.sources);
}

// One view per case, made on first use; the views outlive every benchmark
// but not the application object.
struct CaseView
{
    Case c;
    std::unique_ptr<QtVelmora> view;
};

std::vector<CaseView> &views()
{
    static std::vector<CaseView> all;
    return all;
}

// Benchmarks of the same case share one view, and with it the image they draw into and the
// sources. The returned pointer stays good while the list grows, because the vector moves only the
// owning pointers, not the views.
QtVelmora *viewFor(const Case &c)
{
    for (const CaseView &known : views()) {
        if (known.c.width == c.width && known.c.height == c.height
            && known.c.sources == c.sources)
            return known.view.get();
    }
    QtVelmora *view = new QtVelmora;
    views().push_back({ c, std::unique_ptr<QtVelmora>(view) });
    *view->image() = QImage(c.width, c.height, QImage::Format_RGB32);
    QtVelmoraProbe::setSourceCount(*view, c.sources);
    // The same sources in every run.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(20240601u);
    QT_WARNING_POP
    for (const QSharedPointer<CSource> &source : view->sources())
        source->randomize();
    return view;
}

using RenderRows = void (*)(QtVelmora &view, const double &phase);

// Naive: the sine of every pixel and source evaluated with std::sin.
void naive(QtVelmora &view, const double &phase)
{
    QImage &frame = *view.image();
    const QVector<QSharedPointer<CSource>> &sources = view.sources();
    const int width = frame.width();
    for (int y = 0; y < frame.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb pixel = 0;
            for (int j = 0; j < sources.size(); ++j) {
                const CSource &s = *sources.at(j);
                // The phase is added after the division, so it shifts the sine's argument by the
                // same amount for every source, whatever its scale.
                const double v = std::sin((s.dx2(x) + s.dy2(y)) / s.scale() + phase);
                const QRgb color = s.gradient()->colorForSine(v);
                // The first source sets the pixel and each later one is averaged with the result
                // so far, so the order of the sources matters: three of them end up with weights
                // of 1/4, 1/4 and 1/2.
                pixel = j == 0 ? color : averageRgb(pixel, color);
            }
            row[x] = pixel;
        }
    }
}

void straightforward(QtVelmora &view, const double &phase)
{
    QImage &frame = *view.image();
    oracleRenderRows(frame.bits(), frame.bytesPerLine(), frame.width(), 0, frame.height(),
                     view.sources(), phase);
}

void fast(QtVelmora &view, const double &phase)
{
    // One band's kernel, with its working memory kept as the program keeps it.
    static CWaveKernel kernel;
    // The description is built anew for each call because the phase is part of it, so its cost
    // counts in the measured time.
    const CWaveFrame frame = CWaveFrame::describe(*view.image(), view.sources(), phase);
    kernel.renderRows(frame, 0, frame.height);
}

// The least work that computes every pixel and source on its own: one
// division, one table lookup and one blend each, on the widest vector unit,
// with nothing shared between pixels.
struct FloorSource
{
    // Squared distances by column and by row; a pixel's squared distance is dx2[x] + dy2[y].
    std::vector<double> dx2;
    std::vector<double> dy2;
    double scale;
    // Borrowed from the source, not owned. The row functions index it without a bounds check, so
    // the quotient must stay inside the table.
    const QRgb *colors;
};

// Adds one source to one row. With first set the row is overwritten, so nothing of the previous
// frame is blended in; otherwise the colour is averaged with what the earlier sources left there.
void floorRowPortable(const FloorSource &s, const int &y, const int &width, QRgb *row,
                      const bool &first)
{
    for (int x = 0; x < width; ++x) {
        const QRgb color = s.colors[static_cast<int>((s.dx2[x] + s.dy2[y]) / s.scale)];
        row[x] = first ? color : averageRgb(row[x], color);
    }
}

#ifdef BENCH_X86_64
// The same work as floorRowPortable(), 16 pixels a step. The target attribute enables AVX-512 for
// this function alone, so it may be called only after the processor has been asked, as floorRow()
// does.
__attribute__((target("avx512f"))) void floorRowAvx512(const FloorSource &s, const int &y,
                                                       const int &width, QRgb *row,
                                                       const bool &first)
{
    const __m512d dy2 = _mm512_set1_pd(s.dy2[y]);
    const __m512d scale = _mm512_set1_pd(s.scale);
    // Both masks leave out the top byte. The second also clears the lowest bit of each colour
    // byte, so that the shift by one below cannot carry a bit into the neighbouring colour.
    const __m512i low = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i halves = _mm512_set1_epi32(0x00FEFEFE);
    int x = 0;
    // Whole blocks only; the loop at the end takes the remaining pixels. Widths of 240 and 1920
    // are 15 and 120 blocks and leave none.
    for (; x + 16 <= width; x += 16) {
        // Eight doubles fill a register, so 16 indices take two halves. The conversion truncates
        // towards zero, as the static_cast in the scalar loop does.
        const __m256i ia = _mm512_cvttpd_epi32(
            _mm512_div_pd(_mm512_add_pd(_mm512_loadu_pd(s.dx2.data() + x), dy2), scale));
        const __m256i ib = _mm512_cvttpd_epi32(
            _mm512_div_pd(_mm512_add_pd(_mm512_loadu_pd(s.dx2.data() + x + 8), dy2), scale));
        const __m512i i = _mm512_inserti64x4(_mm512_castsi256_si512(ia), ib, 1);
        // Sixteen table lookups at once; the 4 is the size of one QRgb in bytes.
        const __m512i b = _mm512_i32gather_epi32(i, s.colors, 4);
        if (first) {
            _mm512_storeu_si512(row + x, b);
            continue;
        }
        const __m512i a = _mm512_loadu_si512(row + x);
        // Averages each colour byte without widening it: the bits both share, plus half of those
        // that differ, rounded down. For 200 and 101 the shared bits are 64 and the differing ones
        // 173, masked to 172 and halved to 86, which gives 150.
        const __m512i both = _mm512_and_si512(_mm512_and_si512(a, b), low);
        const __m512i half =
            _mm512_srli_epi32(_mm512_and_si512(_mm512_xor_si512(a, b), halves), 1);
        _mm512_storeu_si512(row + x, _mm512_add_epi32(both, half));
    }
    for (; x < width; ++x) {
        const QRgb color = s.colors[static_cast<int>((s.dx2[x] + s.dy2[y]) / s.scale)];
        row[x] = first ? color : averageRgb(row[x], color);
    }
}

// The AVX2 form of the row above: 8 pixels a step, from two halves of four doubles, with the same
// masks and the same rounding.
__attribute__((target("avx2"))) void floorRowAvx2(const FloorSource &s, const int &y,
                                                  const int &width, QRgb *row,
                                                  const bool &first)
{
    const __m256d dy2 = _mm256_set1_pd(s.dy2[y]);
    const __m256d scale = _mm256_set1_pd(s.scale);
    const __m256i low = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i halves = _mm256_set1_epi32(0x00FEFEFE);
    // The AVX2 gather wants a pointer to int. QRgb has the same size, so only the pointer's type
    // changes.
    const int *colors = reinterpret_cast<const int *>(s.colors);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i ia = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_add_pd(_mm256_loadu_pd(s.dx2.data() + x), dy2), scale));
        const __m128i ib = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_add_pd(_mm256_loadu_pd(s.dx2.data() + x + 4), dy2), scale));
        const __m256i b = _mm256_i32gather_epi32(
            colors, _mm256_inserti128_si256(_mm256_castsi128_si256(ia), ib, 1), 4);
        __m256i *at = reinterpret_cast<__m256i *>(row + x);
        if (first) {
            _mm256_storeu_si256(at, b);
            continue;
        }
        const __m256i a = _mm256_loadu_si256(at);
        const __m256i both = _mm256_and_si256(_mm256_and_si256(a, b), low);
        const __m256i half =
            _mm256_srli_epi32(_mm256_and_si256(_mm256_xor_si256(a, b), halves), 1);
        _mm256_storeu_si256(at, _mm256_add_epi32(both, half));
    }
    for (; x < width; ++x) {
        const QRgb color = s.colors[static_cast<int>((s.dx2[x] + s.dy2[y]) / s.scale)];
        row[x] = first ? color : averageRgb(row[x], color);
    }
}
#endif

using FloorRow = void (*)(const FloorSource &, const int &, const int &, QRgb *, const bool &);

// Asks at run time and tries the widest unit first, since a processor with AVX-512 has AVX2 as
// well.
FloorRow floorRow()
{
#ifdef BENCH_X86_64
    if (CWaveKernel::isSupported(CWaveKernel::Avx512))
        return floorRowAvx512;
    if (CWaveKernel::isSupported(CWaveKernel::Avx2))
        return floorRowAvx2;
#endif
    return floorRowPortable;
}

// Everything that can be prepared, the distances and the scales, is computed before the clock
// starts. No phase enters, so every iteration draws the same frame.
void benchmarkFloor(benchmark::State &state, const Case c)
{
    QtVelmora *view = viewFor(c);
    QImage &frame = *view->image();
    // The scale is shrunk so that r2 / scale is itself an index into the
    // 5000 colours: the squared distance over the scale stays within 0 ... 10.
    std::vector<FloorSource> sources;
    for (const QSharedPointer<CSource> &source : view->sources()) {
        FloorSource s;
        for (int x = 0; x < c.width; ++x)
            s.dx2.push_back(source->dx2(x));
        for (int y = 0; y < c.height; ++y)
            s.dy2.push_back(source->dy2(y));
        // Dividing by scale / 499 multiplies the old quotient by 499: 2.5 becomes index 1247, and
        // the largest, 10, becomes 4990, still below 5000.
        s.scale = source->scale() / 499;
        s.colors = source->colorsBySine().constData();
        sources.push_back(s);
    }
    const FloorRow row = floorRow();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Sources outer within tiles of rows, as a real renderer would.
        const int tile = std::max(1, 32768 / c.width);
        // A tile is at most 32768 pixels, or 128 KiB, unless a single row is longer. At width 240
        // that is 136 rows, so 135 rows are one tile; at width 1920 it is 17 rows, so 1080 rows
        // make 64 tiles, the last of 9.
        for (int top = 0; top < c.height; top += tile) {
            for (size_t j = 0; j < sources.size(); ++j) {
                for (int y = top; y < std::min(c.height, top + tile); ++y)
                    row(sources[j], y, c.width, reinterpret_cast<QRgb *>(frame.scanLine(y)),
                        j == 0);
            }
        }
        // Nothing reads the pixels, so without these two calls the compiler would be free to drop
        // the writes being measured.
        benchmark::DoNotOptimize(frame.constBits());
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(
                          std::chrono::steady_clock::now() - start).count();
    // Time per pixel and source, which makes cases of different size comparable. A frame of
    // 240x135 with 20 sources has 648000 such units, so 1 ms a frame is about 1.5 ns each.
    state.counters["ns_per_px_src"] =
        ns / state.iterations() / (double(c.width) * c.height * c.sources);
}

// Times render on the calling thread. A path of -1 keeps the kernel's current vector path; any
// other value selects that path for this benchmark only.
void benchmarkKernel(benchmark::State &state, const Case c, RenderRows render, int path)
{
    QtVelmora *view = viewFor(c);
    // The path belongs to the kernel class, not to one kernel object, so it is remembered here and
    // put back after the loop; otherwise later benchmarks would run on the path chosen here.
    const CWaveKernel::Path before = CWaveKernel::path();
    if (path >= 0 && !CWaveKernelProbe::setPath(static_cast<CWaveKernel::Path>(path))) {
        state.SkipWithError("this processor lacks that vector path");
        return;
    }
    // Each call starts at the same phase and steps by 0.1 per iteration, so repeated runs go
    // through the same frames.
    double phase = kStartPhase;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        render(*view, phase);
        phase -= 0.1;
        benchmark::DoNotOptimize(view->image()->constBits());
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(
                          std::chrono::steady_clock::now() - start).count();
    CWaveKernelProbe::setPath(before);
    state.counters["ns_per_px_src"] =
        ns / state.iterations() / (double(c.width) * c.height * c.sources);
}

// Whole frames through computeFrame(), back to back, or paced: 40 ms apart
// as the running saver computes them, so that the pool's threads fall idle
// between frames as they do there. Only the frames are timed.
void benchmarkFrame(benchmark::State &state, const Case c, const bool paced)
{
    QtVelmora *view = viewFor(c);
    QtVelmoraProbe::setPhase(*view, kStartPhase);
    // Summed frame by frame, since a clock around the whole loop would count the sleeps as well.
    double ns = 0;
    for (auto _ : state) {
        if (paced) {
            // Keeps the sleep out of the library's own timing too, which is separate from ns.
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        view->computeFrame();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                  .count();
        benchmark::DoNotOptimize(view->image()->constBits());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_px_src"] =
        ns / state.iterations() / (double(c.width) * c.height * c.sources);
    state.counters["bands"] = view->bandCount();
}

void registerAll()
{
    std::vector<Case> cases = { { 240, 135, 20 }, { 240, 135, 1 }, { 1920, 1080, 20 } };
    // The number of sources of a run of the program, which scripts/bench
    // compares with frames of the same size and number here.
    const int programSources = qEnvironmentVariableIntValue("VELMORABENCH_SOURCES");
    // Cases with 1 and 20 sources are in the list already and would be registered twice. An unset
    // or unreadable variable gives 0 and adds nothing.
    if (programSources > 1 && programSources < 20)
        cases.push_back({ 240, 135, programSources });
    // Real time, because the frame benchmarks work on pool threads, whose share the calling
    // thread's CPU time would miss.
    const auto add = [](const std::string &name, auto &&function) {
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (const Case &c : cases) {
        const std::string size = caseName(c);
        // The case is captured by value: these functions run from main(), after the local list of
        // cases is gone.
        add("kernel/naive/" + size,
            [c](benchmark::State &state) { benchmarkKernel(state, c, naive, -1); });
        add("kernel/straightforward/" + size,
            [c](benchmark::State &state) { benchmarkKernel(state, c, straightforward, -1); });
        add("kernel/floor/" + size, [c](benchmark::State &state) { benchmarkFloor(state, c); });
        add("kernel/fast/" + size,
            [c](benchmark::State &state) { benchmarkKernel(state, c, fast, -1); });
        if (c.width == 240 && c.sources == 20) {
            for (const CWaveKernel::Path path : { CWaveKernel::Avx512, CWaveKernel::Avx2,
                                                  CWaveKernel::Sse2, CWaveKernel::Portable }) {
                if (!CWaveKernel::isSupported(path))
                    continue;
                add("kernel/fast-" + std::string(CWaveKernel::pathName(path)) + "/" + size,
                    [c, path](benchmark::State &state) {
                        benchmarkKernel(state, c, fast, path);
                    });
            }
        }
        add("frame/fast/" + size,
            [c](benchmark::State &state) { benchmarkFrame(state, c, false); });
        if (c.width == 240) {
            // Registered without add() for the sake of the fixed count: 50 frames sleep for 2
            // seconds in all. Left to itself, the library would choose the count from the timed
            // part, which leaves the sleeps out.
            benchmark::RegisterBenchmark(("frame/paced/" + size).c_str(),
                                         [c](benchmark::State &state) {
                                             benchmarkFrame(state, c, true);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(50);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    applyHeapSettings();
    // The views are widgets, but nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program's name only; the options stay untouched for the benchmark library.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::AddCustomContext("vector_path", CWaveKernel::pathName(CWaveKernel::path()));
    benchmark::AddCustomContext("ideal_threads", std::to_string(QThread::idealThreadCount()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static list would otherwise be destroyed after main() returns, when the application
    // object its widgets need is gone.
    views().clear();
    return 0;
}
