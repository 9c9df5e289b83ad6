// The colouring command driven through the real palette dialog, and the save of
// the coloured result, read back by Pillow and compared with the batch tool.

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "tests/color/PublishedPalettes.h"
#include "app/MainWindow.h"
#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/PaletteForm.h"
#include "color/Palettes.h"
#include "density/DensParam.h"
#include "views/ResultImage.h"

namespace {

const char* const kColoredCaption = "  2.- Colored Density Image  (1:1) ";
const QString kColoredSave = "Saving Colored BMP File";
const std::string kSample = std::string(DENSIMAP_SOURCE_DIR) + "/samples/scan.raw";
// The typical run's treatment: items 100..255, all configurations, circle of radius 5, 0..100.
const DensityAnswer kTypicalTreatment{"100", "255", {"RadioButton2", "RadioButton4", "RadioButton5"}, "5"};

// The palette dialog: types `name` over the selection (none: leaves it), sets
// Smoothing when it shows, and closes with `button` ("OkBitBtn", "BitBtn1", or
// null for the close box). `check`, when given, looks at the dialog first.
ModalStep AnswerPalette(const char* name, bool smoothing, const char* button = "OkBitBtn",
                        std::function<void(TPalette&)> check = {})
{
    return [=](QWidget* modal) {
        auto* palette = qobject_cast<TPalette*>(modal);
        if (!palette) {
            ADD_FAILURE() << "expected the palette dialog, got \"" << modal->windowTitle().toStdString() << '"';
            modal->close();
            return;
        }
        EXPECT_EQ(palette->windowTitle(), " Palette");
        if (check)
            check(*palette);
        if (name) {
            QLineEdit* edit = palette->PaletteComboBox->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, name);
        }
        if (palette->ThinCheckBox->isVisible() && palette->ThinCheckBox->isChecked() != smoothing)
            QTest::mouseClick(palette->ThinCheckBox, Qt::LeftButton);
        if (button)
            QTest::mouseClick(palette->findChild<QPushButton*>(button), Qt::LeftButton);
        else
            palette->close();
    };
}

struct Rgb24 {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue per pixel, top line first
};

// Pillow's reading of a bitmap, converted to colours.
Rgb24 ReadWithPillow(const TempDir& dir, const std::string& bmp)
{
    const std::string script = dir / "pil.py", out = dir / "pil.rgb", size = dir / "pil.size";
    WriteText(script,
              "import sys\n"
              "from PIL import Image\n"
              "im = Image.open(sys.argv[1])\n"
              "assert im.mode == 'P', im.mode\n"
              "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\n"
              "open(sys.argv[3], 'w').write('%d %d' % im.size)\n");
    const std::string command = "/usr/bin/python3 '" + script + "' '" + bmp + "' '" + out + "' '" + size + "'";
    Rgb24 r;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << command << " (Pillow comes with the Debian package python3-pil, which scripts/test installs)";
    const std::string dims = ReadText(size);
    std::sscanf(dims.c_str(), "%d %d", &r.width, &r.height);
    r.pixels = ReadBytes(out);
    return r;
}

class ColorTest : public ::testing::Test {
protected:
    ColorTest()
    {
        form.resize(900, 700);
        form.show();
        form.ResultImageForm->resize(400, 300);
    }

    void OpenRaw(const std::string& path) { OpenThrough(form.OpenSpeedButton, path, 1); }
    void Treat(const DensityAnswer& answer) { ClickThrough(form.TreatmentSpeedButton, {AnswerDensity(answer)}); }
    void Color(ModalStep answer) { ClickThrough(form.PaletteSpeedButton, {std::move(answer)}); }
    void Save(const std::string& path, const QString& report = "Cont_Save = 0")
    {
        ClickThrough(form.SaveBinarSpeedButton, {ChooseFile(kColoredSave, path, 1), ExpectMessage("CAUTION", report)});
    }

    // The colour every value of the result must show on the 0..100 scale, by the
    // colouring's rule worked from the published palettes: 0 in (248, 248, 248);
    // class k for bounds 10 (k + 1) (above 100 the last); smoothed, a value of
    // class k >= 1 blends from class k - 1 with m = (v - 10 k) / 10, each
    // component trunc(c_k-1 (1 - m) + c_k m) in extended precision.
    static ValueColorTable ColorsOf(int index, int32_t scale, bool smoothing)
    {
        EXPECT_EQ(scale, 1) << "the reference is worked for 0..100";
        const auto& p = kPublishedPalettes[index];
        ValueColorTable colors;
        for (int v = 0; v < 256; ++v) {
            const int k = v <= 10 ? 0 : std::min(9, (v + 9) / 10 - 1);
            uint8_t rgb[3] = {p[k][0], p[k][1], p[k][2]};
            if (v == 0) {
                rgb[0] = rgb[1] = rgb[2] = 248;
            } else if (smoothing && k >= 1 && v <= 100) {
                const long double share = static_cast<long double>(v - 10 * k) / 10.0L;
                const long double m = static_cast<double>(share);
                for (int c = 0; c < 3; ++c) {
                    const long double a = p[k - 1][c] * (1.0L - m), b = p[k][c] * m;
                    rgb[c] = static_cast<uint8_t>(static_cast<int>(a + b));
                }
            }
            colors[static_cast<size_t>(v)] = {rgb[2], rgb[1], rgb[0]};
        }
        return colors;
    }

    // The result window's bitmap, and the part of it in view, against the colours.
    void ExpectColoredResult(const ValueColorTable& colors)
    {
        EXPECT_EQ(form.ResultState, ResultKind::Coloured);
        EXPECT_EQ(form.ResultTitle, "  2.- Colored Density Image");
        EXPECT_EQ(form.ResultCaption, kColoredCaption);
        EXPECT_EQ(form.ResultImageForm->windowTitle(), kColoredCaption);
        EXPECT_EQ(form.MdiArea->activeSubWindow(), form.ResultImageForm);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(form.ResultImageForm->DisplayBitmap.has_value());
        const QImage& bitmap = *form.ResultImageForm->DisplayBitmap;
        ASSERT_EQ(bitmap.width(), form.ColumnCount);
        ASSERT_EQ(bitmap.height(), form.LineCount);
        for (int i = 0; i < form.LineCount; ++i)
            for (int j = 0; j < form.ColumnCount; ++j) {
                const BgrTriple& c = colors[form.ResultRaster[i][j]];
                ASSERT_EQ(bitmap.pixel(j, i), qRgb(c[2], c[1], c[0])) << "column " << j << ", line " << i;
            }
        QApplication::processEvents();
        const QImage shown = form.ResultImageForm->PaintBox->grab().toImage();
        const int lines = std::min(form.LineCount, shown.height());
        const int columns = std::min(form.ColumnCount, shown.width());
        ASSERT_GT(lines * columns, 0);
        for (int i = 0; i < lines; ++i)
            for (int j = 0; j < columns; ++j)
                ASSERT_EQ(shown.pixel(j, i), bitmap.pixel(j, i)) << "column " << j << ", line " << i;
    }

    // The saved file as Pillow sees it shows the result window's bitmap, pixel by pixel.
    void ExpectSavedAsShown(const std::string& bmp)
    {
        const Rgb24 saved = ReadWithPillow(dir, bmp);
        ASSERT_EQ(saved.width, form.ColumnCount);
        ASSERT_EQ(saved.height, form.LineCount);
        ASSERT_EQ(saved.pixels.size(), static_cast<size_t>(form.LineCount) * form.ColumnCount * 3);
        const QImage& bitmap = *form.ResultImageForm->DisplayBitmap;
        for (int i = 0; i < form.LineCount; ++i)
            for (int j = 0; j < form.ColumnCount; ++j) {
                const uint8_t* p = &saved.pixels[(static_cast<size_t>(i) * form.ColumnCount + j) * 3];
                ASSERT_EQ(qRgb(p[0], p[1], p[2]), bitmap.pixel(j, i)) << "column " << j << ", line " << i;
            }
    }

    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST(ColorStartUp, PaletteDialogRightAfterTheParametersDialog)
{
    TMainForm form;
    ASSERT_NE(form.Palette, nullptr);
    EXPECT_FALSE(form.Palette->isVisible());
    EXPECT_EQ(form.Palette->ColorTable, ColorTable{});
    const QList<QDialog*> dialogs = form.findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    const qsizetype parameters = dialogs.indexOf(form.DensParamForm);
    ASSERT_GE(parameters, 0);
    ASSERT_LT(parameters + 1, dialogs.size());
    EXPECT_EQ(dialogs[parameters + 1], form.Palette);
    EXPECT_TRUE(form.PaletteSpeedButton->isEnabled());
}

// The picture of the information boxes, drawn by make_info_picture.sh.
TEST(InfoPicture, ResourceOf394By307With256Colours)
{
    const TMainForm form;  // loads the resources
    const QImage picture(":/pictures/info.bmp");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(394, 307));
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_EQ(picture.colorCount(), 256);
}

TEST_F(ColorTest, TypicalRunColoursAndSavesWhatTheWindowShows)
{
    OpenRaw(kSample);
    Treat(kTypicalTreatment);
    ASSERT_EQ(form.ResultState, ResultKind::Density);
    form.ZoomSpeedButton->click();  // the colouring ends with the arrow, whatever the zoom tool

    Color(AnswerPalette("Colored Palette 1", false));
    ExpectColoredResult(ColorsOf(0, 1, false));
    // The rule's worked values: 15 half way between classes 0 and 1, 62 just below 246.
    EXPECT_EQ(ColorsOf(0, 1, true)[15], (BgrTriple{182, 182, 0}));
    EXPECT_EQ(ColorsOf(0, 1, true)[62], (BgrTriple{0, 245, 245}));
    EXPECT_EQ(ColorsOf(0, 1, false)[11], (BgrTriple{236, 236, 0}));
    EXPECT_TRUE(form.ZoomSpeedButton->isChecked());
    // Cell v holds the colour of value v for every value that occurs.
    const ColorTable& table = form.Palette->ColorTable;
    const auto occurring = OccurringValues(form.ResultRaster, form.LineCount, form.ColumnCount);
    EXPECT_TRUE(occurring[0]);
    EXPECT_GT(std::count(occurring.begin(), occurring.end(), true), 20);
    const ValueColorTable colors = ColorsOf(0, 1, false);
    for (int v = 0; v < 256; ++v) {
        if (occurring[static_cast<size_t>(v)]) {
            EXPECT_EQ(table.Cells[static_cast<size_t>(v)].UpperBound, static_cast<float>(v));
            EXPECT_EQ(CellColor(table.Cells[static_cast<size_t>(v)]), colors[static_cast<size_t>(v)]) << v;
        }
    }
    EXPECT_EQ(table.Cells[0].Red, 248);

    Save(dir / "colored");
    EXPECT_EQ(form.SavePath, dir / "colored.bmp");
    ExpectSavedAsShown(dir / "colored.bmp");
}

TEST_F(ColorTest, EveryWayOfClosingTheDialogColours)
{
    OpenRaw(kSample);
    Treat(kTypicalTreatment);
    const struct {
        const char* name;
        bool smoothing;
        const char* button;
        int index;
    } cases[] = {
        {"Colored Palette 2", false, "BitBtn1", 1},  // "Delete"
        {"Colored Palette 5", true, nullptr, 4},     // the close box
        {nullptr, true, "OkBitBtn", 4},              // the selection as left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "close box");
        form.ResultState = ResultKind::Density;
        Color(AnswerPalette(c.name, c.smoothing, c.button));
        ExpectColoredResult(ColorsOf(c.index, 1, c.smoothing));
    }
}

TEST_F(ColorTest, ReopeningDrawsThePaletteAgain)
{
    OpenRaw(kSample);
    Treat(kTypicalTreatment);
    Color(AnswerPalette("Colored Palette 3", false));
    // The colouring left gray-value colours in cells 0..9 (value 0 in cell 0).
    EXPECT_EQ(form.Palette->ColorTable.Cells[0].Red, 248);
    Color(AnswerPalette(nullptr, false, "OkBitBtn", [](TPalette& palette) {
        ColorTable expected;
        LoadPalette(expected, 2, ShareScale::Percent);
        const QImage shown = palette.PaintBox->grab().toImage();
        for (int k = 0; k < 10; ++k) {
            const BgrTriple c = CellColor(expected.Cells[static_cast<size_t>(k)]);
            EXPECT_EQ(shown.pixel(45, 20 + 20 * k), qRgb(c[2], c[1], c[0])) << "band " << k;
        }
    }));
    ExpectColoredResult(ColorsOf(2, 1, false));
}

TEST_F(ColorTest, NewImageAfterAColouringSavesAllZeroAsCellZero)
{
    OpenRaw(kSample);
    Treat(kTypicalTreatment);
    Color(AnswerPalette("Colored Palette 4", false));
    WriteBytes(dir / "small.raw", std::vector<uint8_t>(7 * 5, 90));
    WriteText(dir / "small.txt", "5\n7\n");
    OpenRaw(dir / "small.raw");
    ASSERT_EQ(form.LineCount, 5);
    EXPECT_EQ(form.ResultState, ResultKind::Coloured);

    Save(dir / "zero");
    const Rgb24 saved = ReadWithPillow(dir, dir / "zero.bmp");
    ASSERT_EQ(saved.width, 7);
    ASSERT_EQ(saved.height, 5);
    ASSERT_EQ(saved.pixels.size(), 7u * 5 * 3);
    for (size_t k = 0; k < saved.pixels.size(); ++k)
        ASSERT_EQ(saved.pixels[k], 248) << k;  // cell 0: the colour value 0 got
}

TEST_F(ColorTest, BeforeAnyImageAnEmptyPictureIsShown)
{
    Color(AnswerPalette(nullptr, false));
    EXPECT_EQ(form.ResultState, ResultKind::Coloured);
    EXPECT_EQ(form.ResultImageForm->windowTitle(), kColoredCaption);
    ASSERT_TRUE(form.ResultImageForm->DisplayBitmap.has_value());
    EXPECT_TRUE(form.ResultImageForm->DisplayBitmap->isNull());
    EXPECT_EQ(form.Palette->ColorTable, ColorTable{});
}

// The batch tool writes the bytes the application saves after the same
// colouring, in a run that coloured nothing before.
struct BatchCase {
    const char* name;
    DensityAnswer treatment;
    const char* palette;
    bool smoothing;
    std::string options;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchToolTest : public ColorTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchToolTest, WritesTheSameColouredBitmap)
{
    const BatchCase& c = GetParam();
    OpenRaw(kSample);
    Treat(c.treatment);
    Color(AnswerPalette(c.palette, c.smoothing));
    Save(dir / "app");
    const std::string cli = dir / "cli.bmp";
    const std::string command =
        "'" DENSIMAP_BINARY_DIR "/densimap-cli' density '" + kSample + "' '" + cli + "' " + c.options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadBytes(cli), ReadBytes(dir / "app.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Colourings, BatchToolTest,
                         ::testing::Values(BatchCase{"DiskPalette1Smoothed", kTypicalTreatment, "Colored Palette 1",
                                                     true, "--min 100 --max 255 --circle 5 --palette 1 --smooth"},
                                           BatchCase{
                                               "CenteredSquarePalette2",
                                               {"60", "100", {"RadioButton1", "RadioButton3", "RadioButton6"}, "3"},
                                               "Colored Palette 2",
                                               false,
                                               "--min 60 --max 100 --square 3 --centered --scale 255 --palette 2"}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// The classes of palette `index` on `scale` as the palette dialog loads them:
// the reference the saved legends are held to.
ColorTable PaletteClasses(int index, ShareScale scale)
{
    ColorTable t;
    LoadPalette(t, index, scale);
    return t;
}

// Tools > Save Legend: from the first colouring on, the legend of the last
// one, as the core writes it for the palette's classes, a PNG or an SVG by the
// name or the filter.
TEST_F(ColorTest, SaveLegendWritesTheLastColouringsLegend)
{
    OpenRaw(kSample);
    Treat(kTypicalTreatment);
    EXPECT_FALSE(form.SaveLegend->isEnabled()) << "no colouring yet";
    Color(AnswerPalette("Colored Palette 2", true));
    ASSERT_TRUE(form.SaveLegend->isEnabled());
    // A treatment on the other scale since does not change the colouring's legend.
    Treat({"100", "255", {"RadioButton2", "RadioButton4", "RadioButton6"}, "5"});
    const struct {
        const char* typed;
        int filter;
        const char* written;
    } rows[] = {{"legend", 1, "legend.png"}, {"drawing", 2, "drawing.svg"}, {"named.SVG", 1, "named.SVG"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        {
            ModalScript script({ChooseFile("Save Legend", dir / row.typed, row.filter)});
            form.SaveLegend->trigger();
        }
        const std::string written = dir / row.written;
        const std::string expected = dir / (std::string("expected-") + row.written);
        ASSERT_TRUE(WriteLegend(PaletteClasses(1, ShareScale::Percent), ShareScale::Percent, true, expected));
        EXPECT_EQ(ReadBytes(written), ReadBytes(expected));
    }
}

// An SVG legend's classes as drawn: each class's text and the colour of its
// swatch's last inside row (the class colour, also when smoothed).
struct DrawnClass {
    std::string text;
    std::string fill;
};
std::vector<DrawnClass> DrawnClasses(const std::string& svg)
{
    std::vector<DrawnClass> classes;
    size_t at = 0;
    while ((at = svg.find("<g class=\"class\">", at)) != std::string::npos) {
        const size_t end = svg.find("</g>", at);
        const std::string group = svg.substr(at, end - at);
        const std::string swatch = group.substr(0, group.find("<text"));
        DrawnClass drawn;
        for (size_t f = swatch.find("fill=\"#"); f != std::string::npos; f = swatch.find("fill=\"#", f + 1))
            drawn.fill = swatch.substr(f + 6, 7);
        const size_t text = group.find('>', group.find("<text"));
        drawn.text = group.substr(text + 1, group.find("</text>") - text - 1);
        classes.push_back(drawn);
        at = end;
    }
    return classes;
}

// The legend a user saves after a colouring shows the palette's ten classes,
// their bounds on the result's scale, each in its own colour: for every palette,
// both scales, plain and smoothed.
TEST_F(ColorTest, SavedLegendShowsThePalettesClasses)
{
    // Worked by hand: the bounds of the ten classes on each scale.
    const int bounds100[10] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const int bounds255[10] = {25, 51, 76, 102, 127, 153, 178, 204, 229, 255};
    OpenRaw(kSample);
    for (const int32_t scale : {1, 2})
        for (int index = 0; index < kPaletteCount; ++index)
            for (const bool smoothing : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "scale " << scale << ", palette " << index + 1 << ", smoothing " << smoothing);
                Treat({"60",
                       "100",
                       {"RadioButton2", "RadioButton4", scale == 1 ? "RadioButton5" : "RadioButton6"},
                       "10"});
                Color(AnswerPalette(kPaletteNames[static_cast<size_t>(index)], smoothing));
                const std::string path = dir / "legend.svg";
                {
                    ModalScript script({ChooseFile("Save Legend", path, 2)});
                    form.SaveLegend->trigger();
                }
                const std::vector<DrawnClass> drawn = DrawnClasses(ReadText(path));
                const ColorTable reference = PaletteClasses(index, scale == 1 ? ShareScale::Percent : ShareScale::Byte);
                ASSERT_EQ(drawn.size(), 10u);
                for (size_t k = 0; k < 10; ++k) {
                    const int* bounds = scale == 1 ? bounds100 : bounds255;
                    char text[32];
                    std::snprintf(text, sizeof text, "%d.00 - %d.00", k == 0 ? 0 : bounds[k - 1], bounds[k]);
                    EXPECT_EQ(drawn[k].text, text) << "class " << k;
                    const ColorCell& cell = reference.Cells[k];
                    char fill[8];
                    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", cell.Red, cell.Green, cell.Blue);
                    EXPECT_EQ(drawn[k].fill, fill) << "class " << k;
                }
            }
}
