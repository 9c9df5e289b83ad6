// An opened raster that declares a gray value as NoData: the treatment leaves
// those cells and the image's edges out of the windows as the batch tool does,
// the read-out names NoData cells, and the GeoTIFF save declares the result's
// NoData. Images that declare none are treated as they always were.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "density/Density.h"
#include "raster/ForeignRaster.h"
#include "tests/raster/GdalTestUtil.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

const GeoTransform kGrid = {440720, 60, 0, 3751320, 0, -60};
constexpr uint8_t kSea = 0;

// 9 lines x 12 columns: the sea (kSea, the NoData) in the top-left corner and
// down the last column, forest (200) on a diagonal band, fields (10) elsewhere.
Raster Coast()
{
    Raster r = AllocateRaster(12, 9);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 12; ++j)
            r[i][j] = (i + j < 5 || j == 11) ? kSea : (j - i >= 1 && j - i <= 4) ? 200 : 10;
    return r;
}

struct Treatment {
    const char* name;
    DensityAnswer answer;
    const char* cliOptions;  // the same treatment for the batch tool
};

// Forest as the item, on the 0..100 scale.
const Treatment kTreatments[] = {
    {"square 1", {"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1"}, "--square 1"},
    {"square 2 centered",
     {"100", "255", {"RadioButton1", "RadioButton3", "RadioButton5"}, "2"},
     "--square 2 --centered"},
    {"circle 3", {"100", "255", {"RadioButton2", "RadioButton4", "RadioButton5"}, "3"}, "--circle 3"},
};

const DensityAnswer kSquareAt255 = {"100", "255", {"RadioButton2", "RadioButton3", "RadioButton6"}, "1"};

class NoDataTest : public ::testing::Test {
protected:
    NoDataTest()
    {
        form.show();
        EXPECT_TRUE(WriteGeoTiff(map, Coast(), {kGrid, EpsgWkt(32633), double{kSea}, {}}, nullptr));
    }

    void Open(const std::string& path, int index) { OpenThrough(form.OpenSpeedButton, path, index); }
    void Treat(const DensityAnswer& answer, std::vector<ModalStep> more = {})
    {
        more.insert(more.begin(), AnswerDensity(answer));
        ClickThrough(form.TreatmentSpeedButton, std::move(more));
    }
    void SaveGeoTiff(const std::string& name)
    {
        ClickThrough(form.SaveBinarSpeedButton,
                     {ChooseFile("SAVE RESULT", dir / name, 3), ExpectMessage("CAUTION", "Cont_Save = 0")});
    }

    // The value panel after the pointer went to pixel (line, column) of `window` at 1:1.
    QString ValueAt(ImageFormBase* window, int line, int column)
    {
        window->ShowPixelInfo(column, line);
        return form.StatusPanels[1]->text();
    }

    // What ComputeDensity gives for the opened image: the treatment without NoData.
    std::vector<uint8_t> PlainDensity(const DensityParameters& params)
    {
        Raster plain = AllocateRaster(form.ColumnCount, form.LineCount);
        std::string why;
        EXPECT_TRUE(ComputeDensity(form.OriginalRaster, plain, SettingsOf(params), {}, &why)) << why;
        return DocumentSnapshot::Samples(plain);
    }

    TempDir dir;
    const std::string map = dir / "coast.tif";
    TMainForm form;
};

}  // namespace

TEST_F(NoDataTest, TheTreatmentGivesTheBatchToolsBytes)
{
    Open(map, 3);
    for (const Treatment& t : kTreatments) {
        SCOPED_TRACE(t.name);
        Treat(t.answer);
        EXPECT_EQ(form.ResultNoData, std::optional<uint8_t>(255));

        const std::string out = dir / "cli.tif";
        const std::string command = "'" DENSIMAP_BINARY_DIR "/densimap-cli' density --quiet '" + map + "' '" + out +
                                    "' --min 100 --max 255 --scale 100 " + t.cliOptions + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        GeoReference place;
        std::string why;
        const Raster cli = ReadForeignRaster(out, 0, place, &why);
        ASSERT_TRUE(cli) << why;
        EXPECT_EQ(DocumentSnapshot::Samples(form.ResultRaster), DocumentSnapshot::Samples(cli));
        EXPECT_EQ(place.NoData, 255.0);
        // Not the density that counts the sea as fields.
        EXPECT_NE(DocumentSnapshot::Samples(form.ResultRaster), PlainDensity(*form.DensParamForm));
    }
}

TEST_F(NoDataTest, TheReadOutSaysNoDataOverNoDataCells)
{
    Open(map, 3);
    QApplication::processEvents();
    EXPECT_EQ(ValueAt(form.ImageForm, 0, 0), "NoData ");
    EXPECT_EQ(ValueAt(form.ImageForm, 4, 11), "NoData ");
    EXPECT_EQ(ValueAt(form.ImageForm, 8, 0), "Gray Tone :   10 ");
    EXPECT_EQ(ValueAt(form.ImageForm, 3, 5), "Gray Tone :  200 ");

    Treat(kTreatments[0].answer);
    QApplication::processEvents();
    ASSERT_EQ(form.ResultRaster[0][0], 255);
    EXPECT_EQ(ValueAt(form.ResultImageForm, 0, 0), "NoData ");
    // An edge pixel with two thirds of its window in the image: a share.
    ASSERT_NE(form.ResultRaster[8][1], 255);
    EXPECT_EQ(ValueAt(form.ResultImageForm, 8, 1), QStringLiteral("Gray Tone : %1 ").arg(form.ResultRaster[8][1], 4));

    // On the 0..255 scale 255 is a share like any other: every cell in the
    // item, the sea's too.
    Treat({"0", "255", {"RadioButton2", "RadioButton3", "RadioButton6"}, "1"}, {KeepMessage("CAUTION", nullptr)});
    QApplication::processEvents();
    ASSERT_EQ(form.ResultRaster[1][1], 255);
    EXPECT_EQ(ValueAt(form.ResultImageForm, 1, 1), "Gray Tone :  255 ");
    EXPECT_EQ(ValueAt(form.ImageForm, 0, 0), "NoData ");

    // A raw image of the same bytes declares no NoData.
    WriteBytes(dir / "coast.raw", DocumentSnapshot::Samples(Coast()));
    WriteText(dir / "coast.txt", "9 12");
    Open(dir / "coast.raw", 1);
    QApplication::processEvents();
    EXPECT_EQ(ValueAt(form.ImageForm, 0, 0), "Gray Tone :    0 ");
}

TEST_F(NoDataTest, TheSavedGeoTiffDeclaresTheResultsNoData)
{
    Open(map, 3);
    Treat(kTreatments[2].answer);
    SaveGeoTiff("density");
    GeoReference place;
    std::string why;
    Raster back = ReadForeignRaster(dir / "density.tif", 0, place, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(DocumentSnapshot::Samples(back), DocumentSnapshot::Samples(form.ResultRaster));
    EXPECT_EQ(place.NoData, 255.0);
    EXPECT_EQ(place.Transform, kGrid);

    // On the 0..255 scale the sea is counted as a gray value, as the message
    // says, and the result declares no NoData.
    QString note;
    Treat(kSquareAt255, {KeepMessage("CAUTION", &note)});
    EXPECT_TRUE(note.startsWith("The image declares 0 as NoData.")) << note.toStdString();
    EXPECT_TRUE(note.contains("Choose the 0 - 100 scale")) << note.toStdString();
    EXPECT_EQ(form.ResultNoData, std::nullopt);
    EXPECT_EQ(DocumentSnapshot::Samples(form.ResultRaster), PlainDensity(*form.DensParamForm));
    SaveGeoTiff("density255");
    back = ReadForeignRaster(dir / "density255.tif", 0, place, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(place.NoData, std::nullopt);
}

// The saved GeoTIFF, plain and coloured, is the file the batch tool writes for
// the same treatment: the same bytes, its grid, NoData, palette and classes.
TEST_F(NoDataTest, TheSavedGeoTiffIsTheBatchToolsFile)
{
    const auto cli = [this](const std::string& out, const std::string& more) {
        const std::string command = "'" DENSIMAP_BINARY_DIR "/densimap-cli' density --quiet '" + map + "' '" +
                                    std::string(dir / out) + "' --min 100 --max 255 --circle 3 " + more +
                                    " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadText(dir / out);
    };
    Open(map, 3);
    Treat(kTreatments[2].answer);
    SaveGeoTiff("app");
    EXPECT_EQ(ReadText(dir / "app.tif"), cli("cli.tif", ""));

    ClickThrough(form.PaletteSpeedButton, {[](QWidget* modal) {
                     auto* palette = qobject_cast<TPalette*>(modal);
                     ASSERT_NE(palette, nullptr);
                     palette->PaletteComboBox->lineEdit()->selectAll();
                     QTest::keyClicks(palette->PaletteComboBox->lineEdit(), "Colored Palette 2");
                     QTest::mouseClick(palette->findChild<QPushButton*>("OkBitBtn"), Qt::LeftButton);
                 }});
    ASSERT_EQ(form.ResultState, ResultKind::Coloured);
    ClickThrough(form.SaveBinarSpeedButton, {ChooseFile("Saving Colored BMP File", dir / "coloured", 2),
                                             ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(ReadText(dir / "coloured.tif"), cli("cli-coloured.tif", "--palette 2"));
}

// Raw images (and bitmaps, which open alike) and rasters without a declared NoData: ComputeDensity's
// bytes, no message, a read-out of values and a GeoTIFF without NoData.
TEST_F(NoDataTest, ImagesWithoutNoDataAreTreatedAsBefore)
{
    WriteBytes(dir / "coast.raw", DocumentSnapshot::Samples(Coast()));
    WriteText(dir / "coast.txt", "9 12");
    ASSERT_TRUE(WriteGeoTiff(dir / "plain.tif", Coast(), {kGrid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    const struct {
        const char* name;
        int filter;
    } inputs[] = {{"coast.raw", 1}, {"plain.tif", 3}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        Open(dir / input.name, input.filter);
        ASSERT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), DocumentSnapshot::Samples(Coast()));
        for (const DensityAnswer& answer : {kTreatments[2].answer, kSquareAt255}) {
            Treat(answer);  // a message would fail the script
            EXPECT_EQ(form.ResultNoData, std::nullopt);
            EXPECT_EQ(DocumentSnapshot::Samples(form.ResultRaster), PlainDensity(*form.DensParamForm));
        }
        QApplication::processEvents();
        EXPECT_EQ(ValueAt(form.ImageForm, 0, 0), "Gray Tone :    0 ");
        SaveGeoTiff("plain-result");
        GeoReference place;
        EXPECT_TRUE(ReadForeignRaster(dir / "plain-result.tif", 0, place));
        EXPECT_EQ(place.NoData, std::nullopt);
    }
}
