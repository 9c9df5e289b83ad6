#pragma once
// The multiple-document main window: menu, tool bar, status bar, the two image
// windows, the dialogs created once at start-up, and the document state.

#include <array>
#include <cstdint>
#include <string>

#include <QMainWindow>

#include "raster/Document.h"
#include "raster/Image_Tools.h"
#include "color/ColorTable.h"
#include "platform/FileDialog.h"
#include "views/ImageWindowHost.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;
class ImageFormBase;
class TDensParamForm;
class TImageForm;
class TImageSizeForm;
class TResultImageForm;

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

    bool ZoomToolDown() const override;
    void SetStatusPanels(const QString& position, const QString& value, const QString& size) override;

    // The windows created at start-up, in their order; they live as long as this one.
    TResultImageForm* ResultImageForm;
    TImageForm* ImageForm;
    TImageSizeForm* ImageSizeForm;
    TDensParamForm* DensParamForm;

    // The colour table the bitmap writer takes its palette from (all zero until
    // a colour table is loaded).
    ColorTable Colors;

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
    void TreatmentClick();
    void Cascade1Click();
    void Tile1Click();
    void Previous1Click();
    void Next1Click();
    void OpenSpeedButtonClick();
    void SaveBinarSpeedButtonClick();
    void ZoomSpeedButtonClick();
    void TreatmentSpeedButtonClick();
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
    // Shows `image` in a child window with `caption` and brings it to the front.
    void ShowInFront(ImageFormBase* window, const IMAGE& image, const std::string& caption);
};
