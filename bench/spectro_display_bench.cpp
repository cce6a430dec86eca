// One tick of the operator program's live display: four spectrum display forms, each plotting
// two slices of 2448 pixels and their difference, refreshed from new results and painted
// offscreen, with the chart page on screen (argument 0) or the tables (1). The reference
// draws the same eight series on four bare charts. At 10 results a
// second the GUI thread has 100 ms per tick; "budget_%" is the share one tick takes.

#include "FakeSpectrometerSdk.h"
#include "GlobalVars.h"
#include "UnitDataManageCenter.h"
#include "UnitSpectroDisplay.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QTabWidget>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace nox
{
namespace
{

constexpr int Forms = 4;
constexpr int Slices = 2 * Forms;
constexpr int Pixels = MAX_CCD_POINTS;
constexpr double TickBudgetSeconds = 0.1;

// A lamp-like spectrum that moves a little from tick to tick.
void spectrum(double *out, int slice, int tick)
{
    for (int i = 0; i < Pixels; ++i)
        out[i] = 2000.0 + 1500.0 * std::sin(0.003 * i + 0.2 * slice) + (tick + i) % 7;
}

void openDevice()
{
    test::resetFakeSdk();
    test::fakeSdk().property.MaxCCDSize = {Pixels, 2048};
    test::fakeSdk().property.SliceNum = Slices;
    for (int k = 1; k <= Slices; ++k) {
        test::fakeSdk().slices[k].propertyAnswer = 1;
        test::fakeSdk().slices[k].property.MaxPixelPoints = Pixels;
    }
    CurrentCamera = std::make_unique<TCamera>(1);
    CurrentCamera->SetCameraProperty(test::fakeSdk().property);
}

void feed(int tick)
{
    auto data = std::make_unique<TOutputData>();
    for (int k = 1; k <= Slices; ++k) {
        spectrum(data->CCDData, k, tick);
        spectrum(data->CalibData, k, tick + 1);
        CurrentCamera->Slice(k)->SetOutputData(*data);
    }
}

void reportBudget(benchmark::State &state, double seconds)
{
    const double perTick = seconds / static_cast<double>(state.iterations());
    state.counters["budget_%"] = 100.0 * perTick / TickBudgetSeconds;
}

// `prepare` (new data, the spectrometer callback's part) runs outside the measured time.
template <class Prepare, class Tick>
void runTicks(benchmark::State &state, Prepare prepare, Tick tick)
{
    double seconds = 0.0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(n);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tick(n++);
        QCoreApplication::processEvents(); // the queued replots and the paint
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reportBudget(state, seconds);
}

void BM_DisplayFormsTick(benchmark::State &state)
{
    openDevice();
    WidgetPrompter prompter; // the ticks ask nothing
    FrmDataDeviceManagement = new TFrmDataDeviceManagement(prompter, nullptr, &CurrentCamera);
    for (int form = 1; form <= Forms; ++form) {
        FrmDataDeviceManagement->AddSpectroDisplayForm();
        DataSourceTable[std::size_t(form - 1)] = {2 * form - 1, 2 * form, 2};
        TFrmSpectroDisplay &display = *SpectroDisplayForms[std::size_t(form - 1)];
        display.resize(900, 600);
        display.DisplayFrame1->RzPageControl2->setCurrentIndex(int(state.range(0)));
    }
    FrmDataDeviceManagement->RefreshSourceTable();
    QCoreApplication::processEvents();
    const TOutputDataProperty property{};
    runTicks(state, feed, [&](int) { FrmDataDeviceManagement->UpdateSpectroDisplays(property); });
    FreeAllDisplayForms();
    delete std::exchange(FrmDataDeviceManagement, nullptr);
    CurrentCamera.reset();
}
BENCHMARK(BM_DisplayFormsTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareChartsTick(benchmark::State &state)
{
    std::vector<std::unique_ptr<QCustomPlot>> charts;
    for (int i = 0; i < Forms; ++i) {
        auto chart = std::make_unique<QCustomPlot>();
        for (int g = 0; g < 3; ++g) chart->addGraph();
        chart->resize(700, 520);
        chart->show();
        charts.push_back(std::move(chart));
    }
    QVector<double> x(Pixels);
    for (int i = 0; i < Pixels; ++i) x[i] = i;
    std::vector<QVector<double>> a(Forms, x), b(Forms, x);
    const auto prepare = [&](int n) {
        for (std::size_t f = 0; f < Forms; ++f) {
            spectrum(a[f].data(), int(2 * f + 1), n + 1);
            spectrum(b[f].data(), int(2 * f + 2), n + 1);
        }
    };
    QCoreApplication::processEvents();
    runTicks(state, prepare, [&](int) {
        QVector<double> d(Pixels);
        for (std::size_t f = 0; f < Forms; ++f) {
            for (int i = 0; i < Pixels; ++i) d[i] = a[f][i] - b[f][i];
            QCustomPlot &chart = *charts[f];
            chart.graph(0)->setData(x, a[f], true);
            chart.graph(1)->setData(x, b[f], true);
            chart.graph(2)->setData(x, d, true);
            chart.rescaleAxes();
            chart.replot(QCustomPlot::rpQueuedReplot);
        }
    });
}
BENCHMARK(BM_BareChartsTick)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace nox

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
