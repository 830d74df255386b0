// One move of a spray stroke through the real window: the move delivered to the view, the
// handler's stamp, and the repaint of what it changed.
#include "QPaint.h"

#include <QTest>

#include <benchmark/benchmark.h>

namespace {

// Kept out of line so a profiler can count one move alone.
[[gnu::noinline]] void StrokeStep(QWindow* window, QPoint position)
{
    QTest::mouseMove(window, position);
    // The repaint the move asked for, as the event loop does it once the handler returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void BM_StrokeMove(benchmark::State& state)
{
    fmMain = new TfmMain;
    fmMain->Show();
    if (!QTest::qWaitForWindowExposed(fmMain)) {
        state.SkipWithError("window not exposed");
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
BENCHMARK(BM_StrokeMove);

} // namespace
