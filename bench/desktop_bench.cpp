// One run of the application's typical work on a large GeoTIFF, for
// bench/desktop_memory:
//   desktop_bench make PATH SIDE   writes a land-cover-like SIDE x SIDE GeoTIFF
//   desktop_bench run PATH         opens it, computes the density (60..100,
//                                  circle 10, 0 - 100), colours it (palette 1)
// For each step "STEP seconds <s> rss_kb <VmRSS> peak_kb <VmHWM>" of the whole
// process, the windows drawn after the step.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTimer>

#include "app/MainWindow.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "raster/ForeignRaster.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

void Report(const char* step, Clock::time_point start)
{
    std::printf("%s seconds %.3f rss_kb %ld peak_kb %ld\n", step,
                std::chrono::duration<double>(Clock::now() - start).count(), StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    std::fflush(stdout);
}

// Patches of classes as a land-cover map has them: forest 62..100 among fields.
int Make(const std::string& path, int32_t side)
{
    Raster map = AllocateRaster(side, side);
    if (!map)
        return 1;
    for (int32_t i = 0; i < side; ++i) {
        uint8_t* line = map[i];
        for (int32_t j = 0; j < side; ++j) {
            const uint32_t cell = static_cast<uint32_t>(i / 37) * 2654435761u ^ static_cast<uint32_t>(j / 53) * 40503u;
            line[j] = static_cast<uint8_t>((cell >> 7) % 3 == 0 ? 62 + (i + j) % 39 : 120 + (i * 7 + j) % 81);
        }
    }
    std::string why;
    if (!WriteGeoTiff(path, map, {}, nullptr, &why)) {
        std::fprintf(stderr, "desktop_bench: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

// Fills the parameters and palette dialogs when they show.
void AnswerDialogs(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* params = qobject_cast<TDensParamForm*>(modal)) {
            params->MinEdit->setText("60");
            params->MaxEdit->setText("100");
            params->RadioButton2->click();
            params->RadioButton4->click();
            params->RadiusEdit->setText("10");
            params->RadioButton5->click();
            params->BitBtn1->click();
        } else if (auto* palette = qobject_cast<TPalette*>(modal)) {
            palette->PaletteComboBox->setCurrentIndex(0);
            palette->PaletteComboBoxChange();  // as a choice from the list
            palette->OkBitBtn->click();
        }
    });
    timer.start(5);
}

int Run(int argc, char** argv, const std::string& path)
{
    QApplication app(argc, argv);
    TMainForm form;
    form.resize(1280, 960);
    form.show();
    QApplication::processEvents();
    Report("start", Clock::now());
    QTimer answers;
    AnswerDialogs(answers);

    auto start = Clock::now();
    form.OpenChosenFile(path, 3);
    form.ImageForm->PaintBox->repaint();
    if (form.LineCount == 0) {
        std::fprintf(stderr, "desktop_bench: the image was not opened\n");
        return 1;
    }
    Report("open", start);

    start = Clock::now();
    form.DensityTreatment();
    form.ResultImageForm->PaintBox->repaint();
    Report("treatment", start);

    start = Clock::now();
    form.ColorResult();
    form.ResultImageForm->PaintBox->repaint();
    Report("colouring", start);
    return form.ResultState == ResultKind::Coloured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return Make(argv[2], std::atoi(argv[3]));
    if (mode == "run" && argc == 3)
        return Run(argc, argv, argv[2]);
    std::fprintf(stderr, "usage: desktop_bench make PATH SIDE | desktop_bench run PATH\n");
    return 2;
}
