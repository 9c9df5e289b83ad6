#include "app/TreatmentRunner.h"

#include <atomic>
#include <exception>
#include <thread>

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include "platform/InputBlock.h"
#include "raster/Refuse.h"

bool ComputeWithProgress(QWidget* owner, const Raster& original, const DensitySettings& params, const NoDataRule& rule,
                         Raster& result, std::string* why, bool& stopped)
{
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
    bool ok = false;

    QProgressDialog progress(QStringLiteral("Computing the density image..."), QStringLiteral("Cancel"), 0, 1000,
                             owner);
    progress.setObjectName("TreatmentProgress");
    progress.setWindowTitle(QStringLiteral("Treatment"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    // The Cancel button and Escape (which rejects the dialog) alike; the
    // workers stop soon after, and the loop below waits for them.
    const auto stop = [&] {
        cancel.store(true);
        progress.setLabelText(QStringLiteral("Stopping the treatment..."));
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, stop);
    QObject::connect(&progress, &QDialog::rejected, &progress, stop);

    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        const int64_t t = total.load();
        if (t > 0)
            progress.setValue(static_cast<int>(done.load() * 1000 / t));
    });

    DensityOptions options;
    options.Progress = [&](int64_t linesDone, int64_t linesTotal) {
        total.store(linesTotal);
        done.store(linesDone);
    };
    options.Cancel = &cancel;
    std::thread worker([&] {
        try {
            ok = ComputeNoDataDensity(original, result, params, rule, options, why);
        } catch (const std::exception& error) {
            ok = Refuse(why, std::string("The density could not be computed: ") + error.what());
        }
        finished.store(true);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    tick.start(50);
    {
        // Until the progress dialog shows (and blocks the main window by itself)
        // no command may start: they would replace the rasters being read.
        InputBlock block(owner, &progress);
        if (!finished.load())
            loop.exec();
    }
    worker.join();  // the loop also ends early when the application quits
    tick.stop();
    stopped = !ok && cancel.load();  // before the close, which counts as a cancel
    progress.close();
    return ok;
}
