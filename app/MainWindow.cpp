#include "app/MainWindow.h"

#include <utility>

#include <QCheckBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>

#include "about/Author.h"
#include "about/Copyrigth.h"
#include "about/EnglishInfo.h"
#include "about/FrenchInfo.h"
#include "about/SpanishInfo.h"
#include "app/ImageSize.h"
#include "app/MainWindowParts.h"
#include "app/MdiArrange.h"
#include "app/TreatmentPreview.h"
#include "app/TreatmentRunner.h"
#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/LegendPanel.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "job/TreatmentRule.h"
#include "platform/DialogPlace.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Screen.h"
#include "platform/Settings.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/GuiTools.h"
#include "raster/OpenRaster.h"
#include "raster/RawImage.h"
#include "stats/GrayCounts.h"
#include "stats/HistoGris.h"
#include "stats/TypeImage.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    setWindowTitle(" Densimap");
    setWindowIcon(ApplicationIcon());
    resize(817, 652);
    setAcceptDrops(true);

    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName("MdiArea");
    setCentralWidget(MdiArea);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();

    OpenPictureDialog.Title = "OPEN IMAGE";
    OpenPictureDialog.Filter =
        "Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp|"
        "Other rasters (GeoTIFF, PNG, PGM, JPEG ...)|"
        "*.tif;*.tiff;*.png;*.pgm;*.pnm;*.jpg;*.jpeg;*.gif;*.jp2;*.img";
    OpenPictureDialog.InitialDir = StartFolder();
    // With the filter of the last image opened in the last run (in a run the
    // dialog keeps its own).
    if (const std::vector<Settings::RecentFile> recent = Settings::RecentFiles(); !recent.empty())
        OpenPictureDialog.FilterIndex = recent.front().Filter;
    SavePictureDialog.Title = "Saving Colored BMP File";
    SavePictureDialog.Filter = "Bitmap (*.bmp)|*.bmp|GeoTIFF [*.tif]|*.tif";
    SavePictureDialog1.Title = "SAVE RESULT";
    SavePictureDialog1.Filter = "Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp|GeoTIFF [*.tif]|*.tif";
    SaveLegendDialog.Title = "Save Legend";
    SaveLegendDialog.Filter = "PNG Picture [*.png]|*.png|SVG Drawing [*.svg]|*.svg";

    Screen::LoadCursor(Screen::crLoupe, ":/LoupeCurseur", 13, 12);
    Screen::SetCursor(Screen::crArrow);

    // The other windows, once each, in the start-up order.
    ResultImageForm = new TResultImageForm(*this, *this);
    ResultImageForm->setObjectName("ResultImageForm");
    MdiArea->addSubWindow(ResultImageForm);
    ResultImageForm->show();
    ImageForm = new TImageForm(*this, *this);
    ImageForm->setObjectName("ImageForm");
    MdiArea->addSubWindow(ImageForm);
    ImageForm->show();
    HistoGrisForm = new THistoGrisForm(*this, this);
    ImageSizeForm = new TImageSizeForm(this);
    AuthorForm = new TAuthorForm(this);
    CopyrigthForm = new TCopyrigthForm(this);
    DensParamForm = new TDensParamForm(this);
    Palette = new TPalette(*DensParamForm, this);
    Preview = new TreatmentPreview(*DensParamForm, *this, *ResultImageForm);
    LegendPanel = new TLegendPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, LegendPanel);
    TypeImageForm = new TTypeImageForm(this);
    EnglishInfoForm = new TEnglishInfoForm(this);
    FrenchInfoForm = new TFrenchInfoForm(this);
    SpanishInfoForm = new TSpanishInfoForm(this);
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        CentreOnShow(dialog, this);
}

TMainForm::~TMainForm() = default;
bool TMainForm::ZoomToolDown() const { return ZoomSpeedButton->isChecked(); }

void TMainForm::Tell(const QString& text, const QString& caption)
{
    Screen::SetCursor(Screen::crArrow);
    ShowMessage(this, text, caption);
}

void TMainForm::OpenClick() { OpenImage(); }
void TMainForm::OpenSpeedButtonClick() { OpenImage(); }
void TMainForm::SaveBinarSpeedButtonClick() { SaveResult(); }
void TMainForm::ExitClick() { close(); }
void TMainForm::TreatmentClick() { DensityTreatment(); }
void TMainForm::TreatmentSpeedButtonClick() { DensityTreatment(); }
void TMainForm::PaletteSpeedButtonClick() { ColorResult(); }
void TMainForm::ExitSpeedButtonClick() { close(); }
void TMainForm::HistoClick() { ShowHistogram(); }
void TMainForm::HistoSpeedButtonClick() { ShowHistogram(); }
void TMainForm::GTNumberClick() { CountGrayTones(); }
void TMainForm::SaveLegendClick() { SaveLegendFile(); }
void TMainForm::UndoClick() { UndoLastStep(); }
void TMainForm::Previous1Click() { MdiArea->activatePreviousSubWindow(); }
void TMainForm::Next1Click() { MdiArea->activateNextSubWindow(); }
void TMainForm::AuthorClick() { AuthorForm->exec(); }
void TMainForm::CopyrigthClick() { CopyrigthForm->exec(); }
void TMainForm::EnglishClick() { EnglishInfoForm->exec(); }
void TMainForm::FrenchClick() { FrenchInfoForm->exec(); }
void TMainForm::SpanishClick() { SpanishInfoForm->exec(); }

void TMainForm::Cascade1Click() { CascadeSubWindows(*MdiArea); }
void TMainForm::Tile1Click() { TileSubWindows(*MdiArea); }

void TMainForm::ZoomSpeedButtonClick()
{
    Screen::SetCursor(ZoomSpeedButton->isChecked() ? Screen::crLoupe : Screen::crArrow);
}

void TMainForm::OpenImage()
{
    for (;;) {
        if (!OpenPictureDialog.Execute(this))
            return;
        if (OpenChosenFile(OpenPictureDialog.FileName, OpenPictureDialog.FilterIndex) != FileOpening::ChooseAgain)
            return;
    }
}

// Everything read is held in locals and stored in the document only once the
// file is accepted, so a refused or failed open leaves the document as it was.
TMainForm::FileOpening TMainForm::OpenChosenFile(const std::string& path, int filterIndex)
{
    // 1 raw, 3 the other rasters, any other value a bitmap.
    const bool raw = filterIndex == 1;
    Screen::SetCursor(Screen::crHourGlass);

    OpenedRaster opened;
    chosenBand_ = 0;
    if (raw) {
        if (!ReadRawImage(path, opened))
            return chooseAgain_ ? FileOpening::ChooseAgain : FileOpening::Abandoned;
    } else if (!(filterIndex == 3 ? ReadOtherRaster(path, opened) : ReadBitmap(path, opened))) {
        return FileOpening::ChooseAgain;
    }
    // Which band of several the windows show.
    const std::string title =
        "  1.- " + path + (chosenBand_ > 0 ? ", band " + std::to_string(chosenBand_) : std::string());
    const int32_t lines = opened.Lines;
    const int32_t columns = opened.Columns;
    Raster result = AllocateRaster(columns, lines);
    if (!result) {
        TellNoMemory(path, lines, columns);
        return FileOpening::Abandoned;
    }

    // The step back would give a result of the image before.
    ForgetUndo();
    OriginalRaster = std::move(opened.Image);
    ResultRaster = std::move(result);
    ResultNoData.reset();
    OriginalPlace = std::move(opened.Place);
    LineCount = lines;
    ColumnCount = columns;
    ChosenFileName = path;
    ImagePath = path;
    ImageTitle = title;
    if (raw) {
        ImageDirectory = ExtractFileDir(path);
        DescriptorFileName = ChangeFileExt(path, ".txt");
    }
    ImageForm->Title = title;
    ShowInFront(ImageForm, RasterToBitmap(OriginalRaster), ImageForm->Title);
    ReserveStatusPanels();
    Screen::SetCursor(Screen::crArrow);
    RememberOpened(path, filterIndex);
    // The next open dialog starts where this image came from, in this run and the next.
    const std::string folder = ExtractFileDir(path);
    if (!folder.empty()) {
        OpenPictureDialog.InitialDir = folder;
        Settings::SetOpenFolder(folder);
    }
    return FileOpening::Opened;
}

void TMainForm::SaveResult()
{
    // The coloured picture's dialog offers the bitmap and GeoTIFF; the other
    // the raw pair, the bitmap and GeoTIFF.
    const bool colored = ResultState == ResultKind::Coloured;
    FileDialog& dialog = colored ? SavePictureDialog : SavePictureDialog1;
    dialog.InitialDir = SaveFolder();
    if (!dialog.Execute(this))
        return;
    ChosenFileName = dialog.FileName;
    int code = 0;
    std::string why;
    if (!colored && dialog.FilterIndex == 1) {
        // Both files of the pair or neither: a failure keeps the old pair.
        SavePath = ChosenFileName + ".raw";
        code = WriteRawPair(SavePath, ChosenFileName + ".txt", ResultRaster, LineCount, ColumnCount, &why) ? 0 : -1;
    } else if (dialog.FilterIndex == (colored ? 2 : 3)) {
        SavePath = ChosenFileName + ".tif";
        code = WriteResultGeoTiff(colored, &why);
    } else {
        SavePath = ChosenFileName + ".bmp";
        code = WriteBmp(SavePath, ResultRaster, ColumnCount, LineCount, colored ? 1 : 0, PaletteOf(Palette->ColorTable),
                        &why);
    }
    // The code is what the save has always reported; a failure also says why.
    ShowMessage(this, QStringLiteral("Cont_Save = %1").arg(code), kCaution,
                code == 0 ? QString() : QString::fromStdString(why) + QStringLiteral("."));
    Screen::SetCursor(Screen::crArrow);
}

void TMainForm::ShowInFront(ImageFormBase* window, std::optional<QImage> bitmap, const std::string& caption)
{
    window->setWindowTitle(PathText(caption));
    window->ShowBitmap(std::move(bitmap));
    // A closed image window is minimised; the new image is worth seeing.
    if (window->isMinimized())
        window->showNormal();
    MdiArea->setActiveSubWindow(window);
}

// The result is computed into a raster of its own and replaces ResultRaster only
// when complete, so a refused treatment leaves the document as it was.
void TMainForm::DensityTreatment()
{
    // Parameters the computation refuses are asked again, as typed, after the
    // reason; Cancel ends the command. The preview follows the dialog meanwhile.
    Preview->Begin();
    for (;;) {
        DensParamForm->exec();
        if (DensParamForm->Cancelled) {
            Preview->End(nullptr);
            return;
        }
        std::string why;
        if (DensitySettingsServed(SettingsOf(*DensParamForm), &why))
            break;
        Tell(QString::fromStdString(why), kCaution);
    }
    Raster previewed = Preview->End(DensParamForm);
    Screen::SetCursor(Screen::crHourGlass);

    const DensitySettings settings = SettingsOf(*DensParamForm);
    const NoDataRule rule = TreatmentRule(OriginalPlace, settings);
    if (previewed) {
        ShowTreatmentResult(std::move(previewed), rule);
        return;
    }
    Raster result = AllocateRaster(ColumnCount, LineCount);
    if (!result) {
        Tell(QStringLiteral("There is not enough memory to compute the density of an image of %1.\n\n"
                            "Close other programs and try again.")
                 .arg(SizeInWords(LineCount, ColumnCount)),
             kCaution);
        return;
    }
    std::string why;
    bool stopped = false;
    if (!ComputeWithProgress(this, OriginalRaster, settings, rule, result, &why, stopped)) {
        if (stopped)
            Screen::SetCursor(Screen::crArrow);  // the user knows: no message
        else
            Tell(QString::fromStdString(why), kCaution);
        return;
    }
    ShowTreatmentResult(std::move(result), rule);
}

void TMainForm::ShowTreatmentResult(Raster result, const NoDataRule& rule)
{
    KeepUndo(true, Palette->ColorTable);
    ResultRaster = std::move(result);
    ResultNoData = rule.Aware() ? std::optional(rule.OutputNoData) : std::nullopt;
    ResultTitle = "  2.- Resulting Density Image";
    ResultCaption = ResultTitle + "  (1:1) ";
    ShowInFront(ResultImageForm, RasterToBitmap(ResultRaster), ResultCaption);
    ResultState = ResultKind::Density;
    Screen::SetCursor(Screen::crArrow);
    const std::string note = NoDataCountedNote(OriginalPlace, SettingsOf(*DensParamForm));
    if (!note.empty())
        Tell(QString::fromStdString(note), kCaution);
}

// However the dialog was closed, the result is coloured with the classes it
// holds. With a palette loaded every value has a colour of its own: the window
// then shows the result's samples through those colours, and only the values
// that occur are looked for; otherwise colours depend on the pixels before
// them, and a picture is coloured pixel by pixel.
void TMainForm::ColorResult()
{
    const ColorTable before = Palette->ColorTable;  // the dialog reloads its classes
    Palette->exec();
    const bool smoothing = Palette->ThinCheckBox->isChecked();
    Screen::SetCursor(Screen::crHourGlass);
    const ColorTable classes = Palette->ColorTable;
    std::optional<QImage> shown;
    if (const std::optional<ValueColorTable> colours = ValueColors(classes, smoothing)) {
        QList<QRgb> table(256);
        for (int v = 0; v < 256; ++v) {
            const BgrTriple& c = (*colours)[static_cast<size_t>(v)];
            table[v] = qRgb(c[2], c[1], c[0]);
        }
        KeepUndo(false, before);
        RecordOccurringColors(OccurringValues(ResultRaster, LineCount, ColumnCount), smoothing, Palette->ColorTable);
        shown = RasterToBitmap(ResultRaster, table);
    } else {
        IMAGE picture(ColumnCount, LineCount, IMAGE::Rgb);
        if (!picture.Valid()) {
            Tell(QStringLiteral("There is not enough memory to colour an image of %1.\n\n"
                                "Close other programs and try again.")
                     .arg(SizeInWords(LineCount, ColumnCount)),
                 kCaution);
            return;
        }
        KeepUndo(false, before);
        ColorDensityImage(ResultRaster, LineCount, ColumnCount, smoothing, Palette->ColorTable, picture);
        shown = ImageToBitmap(std::move(picture));
    }
    ResultState = ResultKind::Coloured;
    legendClasses_ = classes;
    legendScale_ = PaletteScaleOf(*DensParamForm);
    legendSmoothing_ = smoothing;
    SaveLegend->setEnabled(true);
    LegendPanel->ShowLegend(legendClasses_, legendScale_, legendSmoothing_);
    ResultTitle = "  2.- Colored Density Image";
    ResultCaption = ResultTitle + "  (1:1) ";
    ShowInFront(ResultImageForm, std::move(shown), ResultCaption);
    Screen::SetCursor(Screen::crArrow);
}

void TMainForm::KeepUndo(bool newResult, const ColorTable& table)
{
    UndoStep step;
    if (newResult)
        step.Result = std::move(ResultRaster);
    step.Shown = ResultImageForm->DisplayBitmap;
    step.ShownCaption = ResultImageForm->windowTitle();
    step.State = ResultState;
    step.NoData = ResultNoData;
    step.Title = ResultTitle;
    step.Caption = ResultCaption;
    step.Table = table;
    step.LegendClasses = legendClasses_;
    step.LegendScale = legendScale_;
    step.LegendSmoothing = legendSmoothing_;
    step.LegendSaved = SaveLegend->isEnabled();
    undo_ = std::move(step);
    Undo->setEnabled(true);
}

void TMainForm::ForgetUndo()
{
    undo_.reset();
    Undo->setEnabled(false);
}

void TMainForm::UndoLastStep()
{
    if (!undo_)
        return;
    UndoStep step = std::move(*undo_);
    ForgetUndo();
    if (step.Result)
        ResultRaster = std::move(step.Result);
    ResultState = step.State;
    ResultNoData = step.NoData;
    ResultTitle = step.Title;
    ResultCaption = step.Caption;
    Palette->ColorTable = step.Table;
    legendClasses_ = step.LegendClasses;
    legendScale_ = step.LegendScale;
    legendSmoothing_ = step.LegendSmoothing;
    SaveLegend->setEnabled(step.LegendSaved);
    if (step.LegendSaved)
        LegendPanel->ShowLegend(legendClasses_, legendScale_, legendSmoothing_);
    else
        LegendPanel->Clear();
    ResultImageForm->setWindowTitle(step.ShownCaption);
    ResultImageForm->ShowBitmap(std::move(step.Shown));
}

void TMainForm::ShowHistogram()
{
    TypeImageForm->exec();  // however it closes, the choice it holds is taken
    HistoGrisForm->ShowHistogram(TypeImageForm->ImageChoice);
}

void TMainForm::CountGrayTones()
{
    TypeImageForm->exec();
    const int32_t choice = TypeImageForm->ImageChoice;
    const int32_t tones = GrayToneCount(CountGrayValues(ChosenRaster(*this, choice)));
    ShowMessage(this, QString::fromStdString(GrayToneMessage(tones, choice)), QString());
}

void TMainForm::SaveLegendFile()
{
    if (!SaveLegend->isEnabled())  // no colouring yet: the key of a disabled item does nothing either
        return;
    SaveLegendDialog.InitialDir = SaveFolder();
    if (!SaveLegendDialog.Execute(this))
        return;
    // The name as typed when it ends as one of the kinds, else with the filter's.
    std::string path = SaveLegendDialog.FileName;
    const QString typed = PathText(path).toLower();
    if (!typed.endsWith(QStringLiteral(".png")) && !typed.endsWith(QStringLiteral(".svg")))
        path += SaveLegendDialog.FilterIndex == 2 ? ".svg" : ".png";
    std::string why;
    Screen::SetCursor(Screen::crHourGlass);
    const bool written = WriteLegend(legendClasses_, legendScale_, legendSmoothing_, path, &why);
    Screen::SetCursor(Screen::crArrow);
    if (!written)
        Tell(QStringLiteral("The legend was not saved to %1: %2.\n\nChoose a folder you may write to, on a disk with "
                            "free space, and save it again.")
                 .arg(MessagePath(path), QString::fromStdString(why)),
             kCaution);
}
