// The other rasters in the application: opened through the third filter of the
// open dialog, treated, saved as GeoTIFF on the opened image's grid and read
// back; refusals; the band of several; map coordinates in the status bar.

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include "DocumentSnapshot.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "color/PaletteForm.h"
#include "raster/ForeignRaster.h"
#include "tests/raster/GdalTestUtil.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

namespace {

const QString kOpen = "OPEN IMAGE";
const GeoTransform kGrid = {440720, 60, 0, 3751320, 0, -60};
const char* const kUtm = "WGS 84 / UTM zone 33N (EPSG:32633)";

// 200 on the item pixels (X), 10 elsewhere.
Raster WorkedExample()
{
    const char* const rows[5] = {"..XXX", ".XX..", "XXX..", "..XX.", "...XX"};
    Raster r = AllocateRaster(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            r[i][j] = rows[i][j] == 'X' ? 200 : 10;
    return r;
}

// A binary PNM: "P5" gray or "P6" red, green, blue, then the samples as given
// (two bytes each, high byte first, when `maxValue` exceeds 255).
std::vector<uint8_t> Pnm(const char* magic, int columns, int lines, int maxValue, const std::vector<uint8_t>& samples)
{
    const std::string head = std::string(magic) + "\n" + std::to_string(columns) + " " + std::to_string(lines) + "\n" +
                             std::to_string(maxValue) + "\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// The band dialog: checks its items, then chooses item `index` and OK, or
// cancels when `index` is negative.
ModalStep ChooseBand(const QStringList& items, int index)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the band dialog, got \"" << modal->windowTitle().toStdString() << '"';
            modal->close();
            return;
        }
        EXPECT_EQ(dialog->windowTitle(), " Band");
        EXPECT_EQ(dialog->comboBoxItems(), items);
        if (index < 0) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(items.value(index));
        dialog->accept();
    };
}

class OtherRasterTest : public ::testing::Test {
protected:
    OtherRasterTest() { form.show(); }

    void Open(const std::string& path, int index, std::vector<ModalStep> more = {})
    {
        OpenThrough(form.OpenSpeedButton, path, index, std::move(more));
    }
    void Save(std::vector<ModalStep> steps) { ClickThrough(form.SaveBinarSpeedButton, std::move(steps)); }

    // Where the GeoTIFF at `path` lies, once its samples were found to be the result's.
    GeoReference SavedResultPlace(const std::string& path)
    {
        GeoReference place;
        std::string why;
        const Raster back = ReadForeignRaster(path, 0, place, &why);
        EXPECT_TRUE(back) << why;
        EXPECT_EQ(DocumentSnapshot::Samples(back), DocumentSnapshot::Samples(form.ResultRaster));
        return place;
    }

    // The status panel of the position after the pointer went to image pixel
    // (line, column) of `window` at 1:1.
    QString PositionAt(ImageFormBase* window, int line, int column)
    {
        window->ShowPixelInfo(column, line);
        return form.StatusPanels[0]->text();
    }

    TempDir dir;
    TMainForm form;
};

}  // namespace

TEST_F(OtherRasterTest, AGeoTiffIsOpenedTreatedAndSavedOnItsGrid)
{
    const std::string map = dir / "map.tif";
    ASSERT_TRUE(WriteGeoTiff(map, WorkedExample(), {kGrid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    Open(map, 3);
    ASSERT_EQ(form.LineCount, 5);
    ASSERT_EQ(form.ColumnCount, 5);
    EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), DocumentSnapshot::Samples(WorkedExample()));
    EXPECT_EQ(DocumentSnapshot::Samples(form.ResultRaster), std::vector<uint8_t>(25, 0));
    EXPECT_EQ(form.OriginalPlace.Transform, kGrid);
    EXPECT_EQ(ReferenceSystemName(form.OriginalPlace.ReferenceSystem), kUtm);
    EXPECT_EQ(form.ImageTitle, "  1.- " + map);
    EXPECT_EQ(form.ImageForm->windowTitle().toStdString(), form.ImageTitle);
    EXPECT_TRUE(form.ImageDirectory.empty());  // as for bitmaps: only raw images set it
    EXPECT_EQ(form.OpenPictureDialog.FilterIndex, 3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    {
        ModalScript script({AnswerDensity({"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1"})});
        form.TreatmentSpeedButton->click();
    }
    const std::vector<uint8_t> interior = {66, 66, 55, 66, 66, 44, 44, 55, 55};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            ASSERT_EQ(form.ResultRaster[i][j], interior[static_cast<size_t>((i - 1) * 3 + j - 1)]) << i << ", " << j;

    Save({ChooseFile("SAVE RESULT", dir / "density", 3), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(form.ChosenFileName, dir / "density");
    EXPECT_EQ(form.SavePath, dir / "density.tif");
    EXPECT_FALSE(std::filesystem::exists(dir / "density"));
    const GeoReference place = SavedResultPlace(dir / "density.tif");
    EXPECT_EQ(place.Transform, kGrid);
    EXPECT_EQ(ReferenceSystemName(place.ReferenceSystem), kUtm);
    EXPECT_EQ(place.NoData, std::nullopt);
    EXPECT_TRUE(GdalPalette(dir / "density.tif").empty());
}

TEST_F(OtherRasterTest, TheColouredSaveOffersAGeoTiffWithThePalette)
{
    ASSERT_TRUE(WriteGeoTiff(dir / "map.tif", WorkedExample(), {kGrid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    Open(dir / "map.tif", 3);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            form.ResultRaster[i][j] = static_cast<uint8_t>(i * 20 + j);
    for (int e = 0; e < 256; ++e)
        form.Palette->ColorTable.Cells[e] = {0.0f, e, 255 - e, 0x100 + e / 2};  // only the low byte is written
    form.ResultState = ResultKind::Coloured;
    Save({ChooseFile("Saving Colored BMP File", dir / "colours.tif", 2), ExpectMessage("CAUTION", "Cont_Save = 0")});
    EXPECT_EQ(form.SavePath, dir / "colours.tif.tif");
    EXPECT_EQ(SavedResultPlace(dir / "colours.tif.tif").Transform, kGrid);
    const std::vector<uint8_t> palette = GdalPalette(dir / "colours.tif.tif");
    ASSERT_EQ(palette.size(), 768u);
    for (int e = 0; e < 256; ++e)
        ASSERT_EQ(
            std::vector<uint8_t>(palette.begin() + 3 * e, palette.begin() + 3 * e + 3),
            (std::vector<uint8_t>{static_cast<uint8_t>(e), static_cast<uint8_t>(255 - e), static_cast<uint8_t>(e / 2)}))
            << e;

    // Without an opened image there is nothing to write a GeoTIFF of.
    TMainForm fresh;
    fresh.show();
    {
        ModalScript script({ChooseFile("SAVE RESULT", dir / "nothing", 3), ExpectMessage("CAUTION", "Cont_Save = -1")});
        fresh.SaveBinarSpeedButton->click();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing.tif"));
}

TEST_F(OtherRasterTest, RefusalsSayWhyAndShowTheDialogAgain)
{
    WriteBytes(dir / "good.raw", {1, 2, 3, 4, 5, 6});
    WriteText(dir / "good.txt", "2 3");
    Open(dir / "good.raw", 1);
    const DocumentSnapshot before(form);

    WriteBytes(dir / "deep.pgm", Pnm("P5", 2, 1, 65535, {1, 2, 3, 4}));
    WriteBytes(dir / "deep.ppm", Pnm("P6", 1, 1, 65535, {1, 2, 3, 4, 5, 6}));
    WriteText(dir / "notes.tif", "words, not pixels\n");
    // Dataset XMLs that name a local file, and an address of memory that would crash the reader.
    WriteText(dir / "secret.bin", std::string(64, 'S'));
    WriteText(dir / "map.tif",
              "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
              "band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename>" +
                  (dir / "secret.bin") + "</SourceFilename></VRTRasterBand></VRTDataset>\n");
    WriteText(dir / "memory.tif",
              "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
              "band=\"1\"><SimpleSource><SourceFilename>MEM:::DATAPOINTER=0x41414141,PIXELS=16,"
              "LINES=4</SourceFilename></SimpleSource></VRTRasterBand></VRTDataset>\n");
    {
        Raster noise = AllocateRaster(300, 300);
        for (int64_t k = 0; k < noise.Size(); ++k)
            noise.Data()[k] = static_cast<uint8_t>(k * 2654435761u >> 24);
        ASSERT_TRUE(WriteGeoTiff(dir / "whole.tif", noise, {}, nullptr));
        std::vector<uint8_t> bytes = ReadBytes(dir / "whole.tif");
        bytes.resize(bytes.size() / 2);
        WriteBytes(dir / "cut.tif", bytes);
    }
    const QString eightBit = "Choose an image of 8-bit samples, or a raw image or a bitmap with its own filter.";
    // A 16-bit map is told apart: the batch tool analyses it, these windows do not.
    const QString sixteenBit =
        "This program analyses 8-bit images: convert the image to 8 bits first (for example with gdal_translate -ot "
        "Byte -scale), or compute its density with densimap-cli, which reads 16-bit maps.";
    const struct {
        const char* name;
        const char* why;
        const QString& advice;
    } rows[] = {
        {"deep.pgm", "its band holds UInt16 samples (16-bit unsigned integers)", sixteenBit},
        {"deep.ppm", "band 1 holds UInt16 samples", sixteenBit},  // no band of several can be analysed
        {"notes.tif", "the file is not an image in a format that can be read", eightBit},
        {"map.tif", "not a raster format this program opens: the file is a VRT mosaic", eightBit},
        {"memory.tif", "not a raster format this program opens: the file is a VRT mosaic", eightBit},
        {"cut.tif", "the pixels cannot be read; the file may be damaged or cut short", eightBit},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / row.name;
        QString text;
        Open(path, 3, {KeepMessage("CAUTION", &text), CancelFile(kOpen)});
        EXPECT_TRUE(text.startsWith("The image " + QString::fromStdString(path) + " cannot be opened: " + row.why))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(row.advice)) << text.toStdString();
        EXPECT_EQ(DocumentSnapshot(form), before);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // After a refusal the next file chosen opens.
    WriteBytes(dir / "gray.pgm", Pnm("P5", 2, 1, 255, {7, 8}));
    Open(dir / "notes.tif", 3, {KeepMessage("CAUTION", nullptr), ChooseFile(kOpen, dir / "gray.pgm", 3)});
    EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), (std::vector<uint8_t>{7, 8}));
}

TEST_F(OtherRasterTest, OneBandOfSeveralIsChosen)
{
    // Two pixels of red, green, blue: (1, 2, 3) and (4, 5, 6).
    const std::string photo = dir / "photo.ppm";
    WriteBytes(photo, Pnm("P6", 2, 1, 255, {1, 2, 3, 4, 5, 6}));
    const QStringList bands = {"Band 1 (Red)", "Band 2 (Green)", "Band 3 (Blue)"};
    Open(photo, 3, {ChooseBand(bands, 1)});
    EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), (std::vector<uint8_t>{2, 5}));
    EXPECT_EQ(form.ColumnCount, 2);
    EXPECT_EQ(form.LineCount, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A cancelled choice shows the open dialog again, and nothing changes.
    const DocumentSnapshot before(form);
    Open(photo, 3, {ChooseBand(bands, -1), CancelFile(kOpen)});
    EXPECT_EQ(DocumentSnapshot(form), before);
    Open(photo, 3, {ChooseBand(bands, -1), ChooseFile(kOpen, photo, 3), ChooseBand(bands, 2)});
    EXPECT_EQ(DocumentSnapshot::Samples(form.OriginalRaster), (std::vector<uint8_t>{3, 6}));
}

TEST_F(OtherRasterTest, ThePositionReadsMapCoordinatesOnAGrid)
{
    ASSERT_TRUE(WriteGeoTiff(dir / "map.tif", WorkedExample(), {kGrid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    Open(dir / "map.tif", 3);
    QApplication::processEvents();
    EXPECT_EQ(PositionAt(form.ImageForm, 0, 0), "Line:     0  Column:     0   x 440750.0  y 3751290.0");
    EXPECT_EQ(PositionAt(form.ImageForm, 3, 4), "Line:     3  Column:     4   x 440990.0  y 3751110.0");
    EXPECT_EQ(form.StatusPanels[1]->text(), "Gray Tone :   10 ");
    // The result lies on the same grid.
    {
        ModalScript script({AnswerDensity({"100", "255", {"RadioButton2", "RadioButton3", "RadioButton5"}, "1"})});
        form.TreatmentSpeedButton->click();
    }
    QApplication::processEvents();
    EXPECT_EQ(PositionAt(form.ResultImageForm, 1, 2), "Line:     1  Column:     2   x 440870.0  y 3751230.0");
    EXPECT_EQ(form.StatusPanels[1]->text(), "Gray Tone :   66 ");

    // An image without a grid reads line and column alone, a raw image as a GeoTIFF.
    WriteBytes(dir / "plain.raw", std::vector<uint8_t>(25, 4));
    WriteText(dir / "plain.txt", "5 5");
    ASSERT_TRUE(WriteGeoTiff(dir / "plain.tif", WorkedExample(), {}, nullptr));
    for (const auto& [name, index] : {std::pair<const char*, int>{"plain.raw", 1}, {"plain.tif", 3}}) {
        SCOPED_TRACE(name);
        Open(dir / name, index);
        QApplication::processEvents();
        EXPECT_EQ(form.OriginalPlace.Transform, std::nullopt);
        EXPECT_EQ(PositionAt(form.ImageForm, 3, 4), "Line:     3  Column:     4 ");
    }
}

// The status panels keep their places while the pointer moves over a
// georeferenced image, however long its coordinates are there.
TEST_F(OtherRasterTest, TheStatusPanelsStayPutWhileThePointerMoves)
{
    // Coordinates of changing lengths: x from -1000.0 to 990.0, y from 10000000.0 down.
    const GeoTransform grid = {-1005, 10, 0, 10000005, 0, -10};
    ASSERT_TRUE(
        WriteGeoTiff(dir / "long.tif", AllocateRaster(200, 10), {grid, EpsgWkt(32633), std::nullopt, {}}, nullptr));
    Open(dir / "long.tif", 3);
    const auto places = [&] {
        QApplication::processEvents();  // the bar lays its panels out later
        std::vector<QRect> rects;
        for (const QLabel* panel : form.StatusPanels)
            rects.push_back(panel->geometry());
        return rects;
    };
    std::vector<std::vector<QRect>> seen;
    for (const auto& [line, column] : {std::pair{0, 0}, {1, 100}, {9, 199}}) {
        PositionAt(form.ImageForm, line, column);
        seen.push_back(places());
        const QLabel* panel = form.StatusPanels[0];
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
            << panel->text().toStdString();
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
}
