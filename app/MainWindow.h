#pragma once
// The multiple-document main window: menu, tool bar, status bar, the two image
// windows, the dialogs created once at start-up, and the document state.

#include <array>
#include <cstdint>
#include <string>

#include <QMainWindow>

#include "raster/Document.h"
#include "raster/Image_Tools.h"
#include "platform/FileDialog.h"
#include "views/ImageWindowHost.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;
class ImageFormBase;
class TAuthorForm;
class TCopyrigthForm;
class TDensParamForm;
class THistoGrisForm;
class TEnglishInfoForm;
class TFrenchInfoForm;
class TImageForm;
class TImageSizeForm;
class TPalette;
class TResultImageForm;
class TTypeImageForm;
class TSpanishInfoForm;

// Size of the file in bytes, or -1 when it cannot be opened.
int64_t FileLength(const std::string& path);

class TMainForm : public QMainWindow, public Document, public ImageWindowHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void OpenImage();
    void SaveResult();
    // Asks the density parameters, computes the density of the opened image and
    // shows it in the result window.
    void DensityTreatment();
    // Asks which image, then shows its histogram window.
    void ShowHistogram();
    // Asks which image, then tells how many gray tones it holds.
    void CountGrayTones();
    // Shows the palette dialog, then colours the result with its classes and
    // shows the coloured picture in the result window.
    void ColorResult();

    bool ZoomToolDown() const override;
    void SetStatusPanels(const QString& position, const QString& value, const QString& size) override;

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
    TEnglishInfoForm* EnglishInfoForm;
    TFrenchInfoForm* FrenchInfoForm;
    TSpanishInfoForm* SpanishInfoForm;

    FileDialog OpenPictureDialog{FileDialog::OpenMode};
    FileDialog SavePictureDialog{FileDialog::SaveMode};
    FileDialog SavePictureDialog1{FileDialog::SaveMode};

    QMdiArea* MdiArea;

    QMenu* FilesMenu;
    QMenu* ToolsMenu;
    QMenu* WindowMenu;
    QMenu* AboutMenu;
    QMenu* Infos;
    QAction* Open;
    QAction* N1;
    QAction* Exit;
    QAction* Histo;
    QAction* GTNumber;
    QAction* N2;
    QAction* Treatment;
    QAction* Cascade2;
    QAction* Tile2;
    QAction* Previous2;
    QAction* Next2;
    QAction* Author;
    QAction* Copyrigth;
    QAction* English;
    QAction* French;
    QAction* Spanish;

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

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QToolButton* AddSpeedButton(const char* name, const char* hint, const char* picture);
    // A message box over this window, with the arrow cursor while it shows.
    void Tell(const QString& text, const QString& caption);
    // Runs ComputeDensity on a worker thread; a progress dialog shows once it
    // takes longer than a second and keeps the other commands out meanwhile.
    // Its Cancel button or Escape stops the work: false with `stopped` set.
    bool ComputeWithProgress(Raster& result, std::string& why, bool& stopped);
    // Reads an image of the third open filter through the foreign-raster
    // module, asking which band when it has several. False, once the user
    // was told why, when it is refused, or when the band choice was cancelled.
    bool ReadOtherRaster(const std::string& path, Raster& raster, GeoReference& place);
    // The band of several to analyse, from those of 8-bit samples: 0 when the
    // choice was cancelled, or, with the reason in `why`, when none can be.
    int32_t AskBand(const ForeignHeader& header, std::string& why);
    // Writes the result as a GeoTIFF at SavePath on the opened image's grid:
    // 0 when written, else -1.
    int WriteResultGeoTiff(const ColorTable* palette);
    // Shows `image` in a child window with `caption` and brings it to the front;
    // the window takes the image's pixels.
    void ShowInFront(ImageFormBase* window, IMAGE&& image, const std::string& caption);
};
