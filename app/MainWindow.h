#pragma once
// The multiple-document main window: menu, tool bar, status bar, the two image
// windows, the dialogs created once at start-up, and the document state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include "color/ColorTable.h"
#include "density/DensitySettings.h"
#include "raster/Document.h"
#include "raster/Image_Tools.h"
#include "platform/FileDialog.h"
#include "platform/Settings.h"
#include "views/ImageWindowHost.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;
class ImageFormBase;
class Mnemonics;
class TAuthorForm;
class TCopyrigthForm;
class TDensParamForm;
class THistoGrisForm;
class TEnglishInfoForm;
class TFrenchInfoForm;
class TImageForm;
class TImageSizeForm;
class TPalette;
class TLegendPanel;
class TResultImageForm;
class TreatmentPreview;
struct NoDataRule;
class TTypeImageForm;
class TSpanishInfoForm;
struct ForeignHeader;
struct OpenedRaster;

// The window icon in every size drawn, so that title bars and task bars of any
// pixel density take a sharp one.
QIcon ApplicationIcon();

class TMainForm : public QMainWindow, public Document, public ImageWindowHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Shows the main window where it was when it was last closed, or maximised
    // when no usable place is kept (the first run, a damaged setting, a place
    // that no screen shows any more).
    void ShowAtStart();

    // The open command: the open dialog, until a file is opened, the dialog is
    // cancelled or an open fails for another reason than a refused bitmap.
    void OpenImage();
    enum class FileOpening { Opened, Abandoned, ChooseAgain };
    // Opens `path` as the open dialog's choice with filter `filterIndex` (1 raw,
    // 3 the other rasters, any other bitmap). ChooseAgain: a refused bitmap or
    // other raster, after its message, or a cancelled band choice.
    FileOpening OpenChosenFile(const std::string& path, int filterIndex);
    // Opens the first of dropped `files` with the filter its name matches, and
    // says so first when several were dropped.
    void OpenDroppedFiles(const QStringList& files);
    // Opens the files named on the command line as a drop of them would.
    void OpenStartFiles(const QStringList& files);
    // Files > Recent: opens `file` with the filter it was opened with, or says
    // it is gone and takes it off the list.
    void OpenRecentFile(const Settings::RecentFile& file);
    void SaveResult();
    // Asks the density parameters, computes the density of the opened image and
    // shows it in the result window.
    void DensityTreatment();
    // Asks which image, then shows its histogram window.
    void ShowHistogram();
    // Asks which image, then tells how many gray tones it holds.
    void CountGrayTones();
    // Writes the legend of the last colouring as a PNG or an SVG chosen in
    // SaveLegendDialog; the item is enabled from the first colouring on.
    void SaveLegendFile();
    // Shows the palette dialog, then colours the result with its classes and
    // shows the coloured picture in the result window.
    void ColorResult();
    // Files > Undo: the result as it was before the last treatment or colouring.
    void UndoLastStep();

    bool ZoomToolDown() const override;
    void SetStatusPanels(const QString& position, const QString& value, const QString& size) override;
    // Opens them once the drop has returned (the drag's source waits for the
    // answer, and the open may show dialogs).
    void FilesDropped(const QStringList& files) override;

    // The windows created at start-up, in their order; they live as long as this one.
    TResultImageForm* ResultImageForm;
    TImageForm* ImageForm;
    THistoGrisForm* HistoGrisForm;
    TImageSizeForm* ImageSizeForm;
    TAuthorForm* AuthorForm;
    TCopyrigthForm* CopyrigthForm;
    TDensParamForm* DensParamForm;
    TPalette* Palette;  // owns the ColorTable the saved bitmaps take their palette from
    TTypeImageForm* TypeImageForm;
    TreatmentPreview* Preview;  // the parameters dialog's live preview in the result window
    TLegendPanel* LegendPanel;  // the last colouring's legend, beside the image windows
    TEnglishInfoForm* EnglishInfoForm;
    TFrenchInfoForm* FrenchInfoForm;
    TSpanishInfoForm* SpanishInfoForm;

    FileDialog OpenPictureDialog{FileDialog::OpenMode};
    FileDialog SavePictureDialog{FileDialog::SaveMode};
    FileDialog SavePictureDialog1{FileDialog::SaveMode};
    FileDialog SaveLegendDialog{FileDialog::SaveMode};

    QMdiArea* MdiArea;

    QMenu* FilesMenu;
    QMenu* ToolsMenu;
    QMenu* WindowMenu;
    QMenu* AboutMenu;
    QMenu* Infos;
    QAction* Open;
    QAction* Undo;
    QMenu* RecentMenu;  // the images last opened, kept between runs
    QAction* N1;
    QAction* Exit;
    QAction* Histo;
    QAction* GTNumber;
    QAction* N2;
    QAction* Treatment;
    QAction* SaveLegend;
    QAction* Cascade2;
    QAction* Tile2;
    QAction* Previous2;
    QAction* Next2;
    QAction* FitWindow;  // the largest zoom that shows the whole image in the active window
    QAction* Author;
    QAction* Copyrigth;
    QAction* English;
    QAction* French;
    QAction* Spanish;
    // Keys without a menu item: the save button's command, the zoom tool, and
    // zoom in, out and 1:1 in the active image window.
    QAction* SaveAction;
    QAction* ZoomToolAction;
    QAction* ZoomInAction;
    QAction* ZoomOutAction;
    QAction* ZoomOneToOneAction;

    QToolBar* ToolBar1;
    QToolButton* OpenSpeedButton;
    QToolButton* SaveBinarSpeedButton;
    QToolButton* ZoomSpeedButton;
    QToolButton* TreatmentSpeedButton;
    QToolButton* HistoSpeedButton;
    QToolButton* PaletteSpeedButton;
    QToolButton* ExitSpeedButton;

    std::array<QLabel*, 3> StatusPanels;

public slots:
    void OpenClick();
    void ExitClick();
    void HistoClick();
    void GTNumberClick();
    void SaveLegendClick();
    void UndoClick();
    void TreatmentClick();
    void Cascade1Click();
    void Tile1Click();
    void Previous1Click();
    void Next1Click();
    void AuthorClick();
    void CopyrigthClick();
    void EnglishClick();
    void FrenchClick();
    void SpanishClick();
    void OpenSpeedButtonClick();
    void SaveBinarSpeedButtonClick();
    void ZoomSpeedButtonClick();
    void TreatmentSpeedButtonClick();
    void HistoSpeedButtonClick();
    void PaletteSpeedButtonClick();
    void ExitSpeedButtonClick();

protected:
    // Keeps the window's place for the next run.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    // Fills Files > Recent from the settings.
    void FillRecentMenu();
    // Puts `path`, opened with `filterIndex`, first among the recent files.
    void RememberOpened(const std::string& path, int filterIndex);
    // Sizes the status panels for the widest texts the opened image's read-outs write.
    void ReserveStatusPanels();
    QToolButton* AddSpeedButton(const char* name, const char* hint, const char* picture);
    // A message box over this window, with the arrow cursor while it shows.
    void Tell(const QString& text, const QString& caption);
    // The readers of the open dialog's filters, through OpenRaster: each asks
    // what the opener needs and says why a file is refused. False once the
    // user was told why: the open is then abandoned (raw) or the dialog comes
    // back (the others).
    // A raw image, its size from its descriptor, else asked and written there.
    bool ReadRawImage(const std::string& path, OpenedRaster& opened);
    // Before the size of a raw image is asked: when the file is an image of
    // the third filter's formats, says so and is true (the dialog comes back).
    bool OtherRasterHint(const std::string& path);
    bool chooseAgain_ = false;  // ReadRawImage gave the hint
    // The band of several that ReadOtherRaster opened; 0 for an only band.
    int32_t chosenBand_ = 0;
    // An 8-bit bitmap, but not an RBV one.
    bool ReadBitmap(const std::string& path, OpenedRaster& opened);
    // An image of the third filter, asking which band when it has several;
    // false also when the band choice was cancelled.
    bool ReadOtherRaster(const std::string& path, OpenedRaster& opened);
    // Says that an image of this size at `path` was not opened for want of memory.
    void TellNoMemory(const std::string& path, int32_t lines, int32_t columns);
    // The band of several to analyse, from those of 8-bit samples: 0 when the
    // choice was cancelled, or, with the reason in `why`, when none can be.
    int32_t AskBand(const ForeignHeader& header, std::string* why);
    // The classes, scale and smoothing of the last colouring, which its legend
    // shows: the table as the palette dialog held it, before the colouring wrote
    // the colours of the values into it.
    ColorTable legendClasses_;
    ShareScale legendScale_ = ShareScale::Percent;
    bool legendSmoothing_ = false;
    // Writes the result as a GeoTIFF at SavePath on the opened image's grid:
    // 0 when written, else -1 with the reason in `why`.
    int WriteResultGeoTiff(bool coloured, std::string* why);
    // Shows `image` in a child window with `caption` and brings it to the front;
    // the window takes the image's pixels.
    void ShowInFront(ImageFormBase* window, std::optional<QImage> bitmap, const std::string& caption);

    // What Undo puts back: the result before the last treatment or colouring
    // and everything that says what it holds and how it was shown.
    struct UndoStep {
        Raster Result;  // none after a colouring: the result itself did not change
        std::optional<QImage> Shown;
        QString ShownCaption;
        ResultKind State = ResultKind::Nothing;
        std::optional<uint8_t> NoData;
        std::string Title, Caption;
        ColorTable Table, LegendClasses;
        ShareScale LegendScale = ShareScale::Percent;
        bool LegendSmoothing = false, LegendSaved = false;
    };
    std::optional<UndoStep> undo_;
    Mnemonics* mnemonics_ = nullptr;
    // Keeps the result as it is for Undo, before a treatment (`newResult`: the
    // raster itself is kept, and the result left empty) or a colouring, with
    // `table`, the colour table as it was before the command.
    void KeepUndo(bool newResult, const ColorTable& table);
    // Makes `result`, computed with `rule`, the document's result and shows it.
    void ShowTreatmentResult(Raster result, const NoDataRule& rule);
    void ForgetUndo();
};
