// One move of a spray stroke through the real window: the move delivered to the view, the
// handler's stamp, and the repaint of what it changed.
#include "QPaint.h"

#include <QTest>
#include <private/qhighdpiscaling_p.h>

#include <benchmark/benchmark.h>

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

} // namespace
