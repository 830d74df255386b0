// One move of a spray stroke through the real window: the move delivered to the view, the
// handler's stamp, and the repaint of what it changed.
#include "QPaint.h"

#include <QTest>
#include <private/qhighdpiscaling_p.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Kept out of line so a profiler can count one move alone.
[[gnu::noinline]] void StrokeStep(QWindow* window, QPoint position)
{
    QTest::mouseMove(window, position);
    // The repaint the move asked for, as the event loop does it once the handler returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void Stroke(benchmark::State& state, qreal ratio)
{
    fmMain = new TfmMain;
    fmMain->Show();
    if (!QTest::qWaitForWindowExposed(fmMain)) {
        state.SkipWithError("window not exposed");
        return;
    }
    if (fmMain->devicePixelRatioF() != ratio) {
        state.SkipWithError("the screen's device-pixel ratio is not the one asked for");
        return;
    }
    QWindow* window = fmMain->windowHandle();
    const QPoint origin = fmMain->imMain->mapTo(fmMain, QPoint(300, 220));
    QTest::mousePress(window, Qt::LeftButton, {}, origin);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        step ^= 1;
        StrokeStep(window, origin + QPoint(step, 0));
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, origin);
    delete fmMain;
    fmMain = nullptr;
}

void BM_StrokeMove(benchmark::State& state)
{
    Stroke(state, 1);
}
BENCHMARK(BM_StrokeMove);

// Each logical pixel two device pixels wide and high: the stamp's disc is the same 101 device
// pixels across, drawn one to one into a window of four times the pixels.
void BM_StrokeMoveScaled2(benchmark::State& state)
{
    QHighDpiScaling::setGlobalFactor(2);
    Stroke(state, 2);
    QHighDpiScaling::setGlobalFactor(1);
}
BENCHMARK(BM_StrokeMoveScaled2);

// Three device pixels for every two logical ones: the view's edges and the repaint of each
// changed box fall between logical pixels.
void BM_StrokeMoveScaled15(benchmark::State& state)
{
    QHighDpiScaling::setGlobalFactor(1.5);
    Stroke(state, 1.5);
    QHighDpiScaling::setGlobalFactor(1);
}
BENCHMARK(BM_StrokeMoveScaled15);

// A maximized window on a 4K screen at ratio 1: the view's picture is 3840 x 2160 pixels.
constexpr int kViewWidth = 3840;
constexpr int kViewHeight = 2160;

[[gnu::noinline]] void RepaintFullStep(TImage* view)
{
    view->update();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The whole view repainted, as after Open or Clear: every pixel of the picture to the screen.
void BM_ViewRepaintFull(benchmark::State& state)
{
    TImage view(nullptr);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || view.devicePixelRatioF() != 1) {
        state.SkipWithError("view not exposed at ratio 1");
        return;
    }
    view.Canvas();
    if (view.Width() != kViewWidth || view.Height() != kViewHeight) {
        state.SkipWithError("view not of the size asked for");
        return;
    }
    QCoreApplication::processEvents();
    for (auto _ : state)
        RepaintFullStep(&view);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kViewWidth) * kViewHeight * 4);
}
BENCHMARK(BM_ViewRepaintFull)->Unit(benchmark::kMillisecond);

// The floor for BM_ViewRepaintFull: the same bytes copied once.
void BM_MemcpyView(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kViewWidth) * kViewHeight * 4;
    std::vector<char> source(bytes, 1), target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyView)->Unit(benchmark::kMillisecond);

} // namespace
