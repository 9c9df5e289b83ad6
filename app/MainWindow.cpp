#include "app/MainWindow.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "raster/FileNames.h"
#include "app/ImageSize.h"
#include "density/DensParam.h"
#include "platform/MessageBox.h"
#include "platform/Screen.h"
#include "raster/Image_Tools.h"
#include "raster/RawImage.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitResources()
{
    Q_INIT_RESOURCE(densimap);
}

int64_t FileLength(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return -1;
    const std::streamoff end = file.tellg();
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

namespace {

const QString kCaution = QStringLiteral("CAUTION");

// The folder the open dialog starts in: ~/images when there is one.
std::string DefaultImageFolder()
{
    const QDir images(QDir::home().filePath(QStringLiteral("images")));
    const QString folder = images.exists() ? images.absolutePath() : QDir::homePath();
    return QFile::encodeName(folder).toStdString();
}

bool UsableSize(int32_t lines, int32_t columns)
{
    return lines > 0 && columns > 0 && int64_t{lines} * columns <= kMaxImageSamples;
}

QString SizeText(int32_t lines, int32_t columns)
{
    return QStringLiteral("%1 lines and %2 columns").arg(lines).arg(columns);
}

// While it lives, presses, keys and wheel turns are dropped everywhere except
// in `allowed` (and its children), and the main window cannot be closed: the
// worker reads the document while the event loop keeps the windows painted.
class InputBlock : public QObject {
public:
    InputBlock(QWidget* mainWindow, QWidget* allowed) : mainWindow_(mainWindow), allowed_(allowed)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Close:
            return receiver == mainWindow_;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            break;
        default:
            return false;
        }
        return !Allowed(receiver);
    }

private:
    // Input reaches a window before its widgets, and a shortcut (the progress
    // box's Escape) belongs to a widget: both are judged by the widget.
    bool Allowed(QObject* receiver) const
    {
        if (!allowed_)
            return false;
        if (auto* window = qobject_cast<QWindow*>(receiver))
            return window == allowed_->windowHandle();
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget && receiver->parent())
            widget = qobject_cast<QWidget*>(receiver->parent());
        return widget && (widget == allowed_ || allowed_->isAncestorOf(widget));
    }

    QWidget* mainWindow_;
    QWidget* allowed_;
};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    InitResources();
    setObjectName("MainForm");
    setWindowTitle(" Densimap");
    setWindowIcon(QIcon(":/icons/densimap.png"));
    resize(817, 652);

    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName("MdiArea");
    setCentralWidget(MdiArea);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();

    OpenPictureDialog.Title = "OPEN IMAGE";
    OpenPictureDialog.Filter = "Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp";
    OpenPictureDialog.InitialDir = DefaultImageFolder();
    SavePictureDialog.Title = "Saving Colored BMP File";
    SavePictureDialog.Filter = "Bitmap (*.bmp)|*.bmp";
    SavePictureDialog1.Title = "SAVE RESULT";
    SavePictureDialog1.Filter = "Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp";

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
    ImageSizeForm = new TImageSizeForm(this);
    DensParamForm = new TDensParamForm(this);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateActions()
{
    auto make = [this](QAction*& action, const char* name, const QString& caption) {
        action = new QAction(caption, this);
        action->setObjectName(name);
    };
    make(Open, "Open", "Open Gray Tone  Image");
    Open->setShortcut(QKeySequence::Open);
    connect(Open, &QAction::triggered, this, &TMainForm::OpenClick);
    make(N1, "N1", "-");
    N1->setSeparator(true);
    make(Exit, "Exit", "Exit");
    Exit->setShortcut(QKeySequence::Quit);
    connect(Exit, &QAction::triggered, this, &TMainForm::ExitClick);

    make(Histo, "Histo", "Histogram");
    make(GTNumber, "GTNumber", "Gray Tones Number");
    make(N2, "N2", "-");
    N2->setSeparator(true);
    make(Treatment, "Treatment", "Treatment");
    connect(Treatment, &QAction::triggered, this, &TMainForm::TreatmentClick);
    // Not built yet: shown, but they do not pretend to work.
    Histo->setEnabled(false);
    GTNumber->setEnabled(false);

    make(Cascade2, "Cascade2", "Cascade");
    connect(Cascade2, &QAction::triggered, this, &TMainForm::Cascade1Click);
    make(Tile2, "Tile2", "Tile");
    connect(Tile2, &QAction::triggered, this, &TMainForm::Tile1Click);
    make(Previous2, "Previous2", "Previous");
    connect(Previous2, &QAction::triggered, this, &TMainForm::Previous1Click);
    make(Next2, "Next2", "Next");
    connect(Next2, &QAction::triggered, this, &TMainForm::Next1Click);

    make(Author, "Author", "Author");
    make(Copyrigth, "Copyrigth", "Copyright");
    make(English, "English", "English");
    make(French, "French", "French");
    make(Spanish, "Spanish", "Spanish");
    for (QAction* about : {Author, Copyrigth, English, French, Spanish})
        about->setEnabled(false);
}

void TMainForm::CreateMenus()
{
    FilesMenu = menuBar()->addMenu("Files");
    FilesMenu->setObjectName("FilesMenu");
    FilesMenu->addActions({Open, N1, Exit});

    ToolsMenu = menuBar()->addMenu("Tools");
    ToolsMenu->setObjectName("ToolsMenu");
    ToolsMenu->addActions({Histo, GTNumber, N2, Treatment});

    WindowMenu = menuBar()->addMenu("Window");
    WindowMenu->setObjectName("WindowMenu");
    WindowMenu->addActions({Cascade2, Tile2, Previous2, Next2});

    AboutMenu = menuBar()->addMenu("About");
    AboutMenu->setObjectName("AboutMenu");
    AboutMenu->addActions({Author, Copyrigth});
    Infos = AboutMenu->addMenu("Infos");
    Infos->setObjectName("Infos");
    Infos->menuAction()->setObjectName("InfosItem");
    Infos->addActions({English, French, Spanish});
}

QToolButton* TMainForm::AddSpeedButton(const char* name, const char* hint, const char* picture)
{
    if (!ToolBar1->actions().isEmpty()) {
        auto* gap = new QWidget(ToolBar1);
        gap->setFixedSize(8, 1);
        ToolBar1->addWidget(gap);
    }
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(QIcon(QString(":/icons/") + picture));
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    ToolBar1->addWidget(button);
    return button;
}

void TMainForm::CreateToolBar()
{
    ToolBar1 = addToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(32, 32));

    OpenSpeedButton = AddSpeedButton("OpenSpeedButton", "Open Gray Tone Image", "open.png");
    connect(OpenSpeedButton, &QToolButton::clicked, this, &TMainForm::OpenSpeedButtonClick);
    SaveBinarSpeedButton = AddSpeedButton("SaveBinarSpeedButton", "Save Density Image", "save.png");
    connect(SaveBinarSpeedButton, &QToolButton::clicked, this, &TMainForm::SaveBinarSpeedButtonClick);
    ZoomSpeedButton = AddSpeedButton("ZoomSpeedButton", "Zoom", "zoom.png");
    ZoomSpeedButton->setCheckable(true);
    connect(ZoomSpeedButton, &QToolButton::clicked, this, &TMainForm::ZoomSpeedButtonClick);
    TreatmentSpeedButton = AddSpeedButton("TreatmentSpeedButton", "Treatment", "treatment.png");
    connect(TreatmentSpeedButton, &QToolButton::clicked, this, &TMainForm::TreatmentSpeedButtonClick);
    HistoSpeedButton = AddSpeedButton("HistoSpeedButton", "Histo", "histo.png");
    HistoSpeedButton->setEnabled(false);
    PaletteSpeedButton = AddSpeedButton("PaletteSpeedButton", "Open Palette", "palette.png");
    PaletteSpeedButton->setEnabled(false);
    ExitSpeedButton = AddSpeedButton("ExitSpeedButton", "Exit", "exit.png");
    connect(ExitSpeedButton, &QToolButton::clicked, this, &TMainForm::ExitSpeedButtonClick);
}

void TMainForm::CreateStatusBar()
{
    statusBar()->setObjectName("StatusBar");
    for (std::size_t k = 0; k < StatusPanels.size(); ++k) {
        auto* panel = new QLabel(statusBar());
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(k));
        panel->setFixedWidth(250);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(panel);
        StatusPanels[k] = panel;
    }
}

bool TMainForm::ZoomToolDown() const
{
    return ZoomSpeedButton->isChecked();
}

void TMainForm::SetStatusPanels(const QString& position, const QString& value, const QString& size)
{
    StatusPanels[0]->setText(position);
    StatusPanels[1]->setText(value);
    StatusPanels[2]->setText(size);
}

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
void TMainForm::ExitSpeedButtonClick() { close(); }
void TMainForm::Cascade1Click() { MdiArea->cascadeSubWindows(); }
void TMainForm::Tile1Click() { MdiArea->tileSubWindows(); }
void TMainForm::Previous1Click() { MdiArea->activatePreviousSubWindow(); }
void TMainForm::Next1Click() { MdiArea->activateNextSubWindow(); }

void TMainForm::ZoomSpeedButtonClick()
{
    Screen::SetCursor(ZoomSpeedButton->isChecked() ? Screen::crLoupe : Screen::crArrow);
}

// Everything read is held in locals and stored in the document only once the
// file is accepted, so a refused or failed open leaves the document as it was.
void TMainForm::OpenImage()
{
    for (;;) {
        if (!OpenPictureDialog.Execute(this))
            return;
        const std::string path = OpenPictureDialog.FileName;
        const bool raw = OpenPictureDialog.FilterIndex == 1;
        const std::string title = "  1.- " + path;
        const QString shownPath = PathText(path);
        Screen::SetCursor(Screen::crHourGlass);

        int32_t lines = 0;
        int32_t columns = 0;
        Raster original;
        std::string directory = ImageDirectory;
        std::string descriptor = DescriptorFileName;
        if (raw) {
            directory = ExtractFileDir(path);
            descriptor = ChangeFileExt(path, ".txt");
            const QString shownDescriptor = PathText(descriptor);
            std::string why;
            const DescriptorStatus status = ReadDescriptor(descriptor, lines, columns, &why);
            if (status == DescriptorStatus::Invalid) {
                Tell(QStringLiteral("The image %1 cannot be opened: %2.\n\n"
                                    "Correct the descriptor file (the number of lines, then the number of "
                                    "columns), or delete it to be asked for the size, and open the image again.")
                         .arg(shownPath, QString::fromStdString(why)),
                     kCaution);
                return;
            }
            const bool typed = status == DescriptorStatus::Missing;
            if (typed) {
                ImageSizeForm->LineCount = LineCount;
                ImageSizeForm->ColumnCount = ColumnCount;
                Screen::SetCursor(Screen::crArrow);
                ImageSizeForm->exec();  // OK and the close box alike keep the counts
                Screen::SetCursor(Screen::crHourGlass);
                lines = ImageSizeForm->LineCount;
                columns = ImageSizeForm->ColumnCount;
            }
            if (!UsableSize(lines, columns)) {
                const QString source = typed ? QStringLiteral("The size typed")
                                             : QStringLiteral("The descriptor file %1").arg(shownDescriptor);
                Tell(QStringLiteral("%1 gives %2: an image needs at least 1 line and 1 column, and at most %3 "
                                    "samples.\n\nThe image %4 was not opened. Open it again with its right size.")
                         .arg(source, SizeText(lines, columns), QString::number(kMaxImageSamples), shownPath),
                     kCaution);
                return;
            }
            if (typed && WriteDescriptor(descriptor, lines, columns) != 0) {
                Tell(QStringLiteral("The descriptor file %1 could not be written (is the folder read-only?).\n\n"
                                    "The image opens with the size typed; you will be asked for it again "
                                    "next time.")
                         .arg(shownDescriptor),
                     kCaution);
                Screen::SetCursor(Screen::crHourGlass);
            }
            original = AllocateRaster(columns, lines);
            if (!original) {
                Tell(QStringLiteral("There is not enough memory for an image of %1.\n\nThe image %2 was not "
                                    "opened. Close other programs, or open a smaller image.")
                         .arg(SizeText(lines, columns), shownPath),
                     kCaution);
                return;
            }
            if (!ReadRaw(path, original, &why)) {
                Tell(QStringLiteral("The image %1 cannot be opened: %2.\n\n"
                                    "Check that the file exists and that you may read it, then open it again.")
                         .arg(shownPath, QString::fromStdString(why)),
                     kCaution);
                return;
            }
        } else {
            int32_t width = 0;
            int32_t height = 0;
            std::string why;
            original = ReadBmp(path, width, height, &why);
            if (!original) {
                Tell(QStringLiteral("The bitmap %1 cannot be opened: %2.\n\n"
                                    "Choose an uncompressed 8-bit bitmap, or a raw image with the raw filter.")
                         .arg(shownPath, QString::fromStdString(why)),
                     kCaution);
                continue;
            }
            const int64_t length = FileLength(path);
            lines = height;
            columns = width;
            if (2 * int64_t{lines} * columns < length) {
                Tell(QStringLiteral("This program does not take into account RBV Bitmap"), kCaution);
                continue;
            }
        }

        Raster result = AllocateRaster(columns, lines);
        IMAGE image(columns, lines, IMAGE::Gray);
        if (!result || !image.Valid()) {
            Tell(QStringLiteral("There is not enough memory for an image of %1.\n\nThe image %2 was not opened. "
                                "Close other programs, or open a smaller image.")
                     .arg(SizeText(lines, columns), shownPath),
                 kCaution);
            return;
        }
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t j = 0; j < columns; ++j)
                image.SetGray(j, i, original[i][j]);

        OriginalRaster = std::move(original);
        ResultRaster = std::move(result);
        LineCount = lines;
        ColumnCount = columns;
        ChosenFileName = path;
        ImagePath = path;
        ImageTitle = title;
        if (raw) {
            ImageDirectory = directory;
            DescriptorFileName = descriptor;
        }
        ImageForm->Title = title;
        ShowInFront(ImageForm, image, ImageForm->Title);
        Screen::SetCursor(Screen::crArrow);
        return;
    }
}

void TMainForm::SaveResult()
{
    int code = 0;
    if (ResultState == 3) {
        SavePictureDialog.InitialDir = ImageDirectory;
        if (!SavePictureDialog.Execute(this))
            return;
        ChosenFileName = SavePictureDialog.FileName;
        SavePath = ChosenFileName + ".bmp";
        code = WriteBmp(SavePath, ResultRaster, ColumnCount, LineCount, 1, Colors);
    } else {
        SavePictureDialog1.InitialDir = ImageDirectory;
        if (!SavePictureDialog1.Execute(this))
            return;
        ChosenFileName = SavePictureDialog1.FileName;
        SavePath = ChosenFileName;
        if (SavePictureDialog1.FilterIndex == 1) {
            // Both files of the pair or neither: a failure keeps the old pair.
            SavePath += ".raw";
            code = WriteRawPair(SavePath, ChosenFileName + ".txt", ResultRaster, LineCount, ColumnCount);
        } else {
            SavePath += ".bmp";
            code = WriteBmp(SavePath, ResultRaster, ColumnCount, LineCount, 0, Colors);
        }
    }
    ShowMessage(this, QStringLiteral("Cont_Save = %1").arg(code), kCaution);
    Screen::SetCursor(Screen::crArrow);
}

void TMainForm::ShowInFront(ImageFormBase* window, const IMAGE& image, const std::string& caption)
{
    window->setWindowTitle(PathText(caption));
    window->ShowImage(image);
    // A closed image window is minimised; the new image is worth seeing.
    if (window->isMinimized())
        window->showNormal();
    MdiArea->setActiveSubWindow(window);
}

// The result is computed into a raster of its own and replaces ResultRaster only
// when complete, so a refused treatment leaves the document as it was.
void TMainForm::DensityTreatment()
{
    DensParamForm->exec();
    if (DensParamForm->Cancelled)
        return;
    Screen::SetCursor(Screen::crHourGlass);

    Raster result = AllocateRaster(ColumnCount, LineCount);
    IMAGE image(ColumnCount, LineCount, IMAGE::Gray);
    if (!result || !image.Valid()) {
        Tell(QStringLiteral("There is not enough memory to compute the density of an image of %1.\n\n"
                            "Close other programs and try again.")
                 .arg(SizeText(LineCount, ColumnCount)),
             kCaution);
        return;
    }
    std::string why;
    bool stopped = false;
    if (!ComputeWithProgress(result, why, stopped)) {
        if (stopped)
            Screen::SetCursor(Screen::crArrow);  // the user knows: no message
        else
            Tell(QString::fromStdString(why), kCaution);
        return;
    }

    ResultRaster = std::move(result);
    for (int32_t i = 0; i < LineCount; ++i)
        if (ColumnCount > 0)
            std::memcpy(image.Row(i), ResultRaster[i], static_cast<std::size_t>(ColumnCount));
    ResultTitle = "  2.- Resulting Density Image";
    ResultCaption = ResultTitle + "  (1:1) ";
    ShowInFront(ResultImageForm, image, ResultCaption);
    ResultState = 1;
    Screen::SetCursor(Screen::crArrow);
}

bool TMainForm::ComputeWithProgress(Raster& result, std::string& why, bool& stopped)
{
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
    bool ok = false;
    const DensityParameters& params = *DensParamForm;

    QProgressDialog progress(QStringLiteral("Computing the density image..."), QStringLiteral("Cancel"), 0, 1000,
                             this);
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
    connect(&progress, &QProgressDialog::canceled, &progress, stop);
    connect(&progress, &QDialog::rejected, &progress, stop);

    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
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
            ok = ComputeDensity(OriginalRaster, result, params, options, &why);
        } catch (const std::exception& error) {
            ok = false;
            why = std::string("The density could not be computed: ") + error.what();
        }
        finished.store(true);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    tick.start(50);
    {
        // Until the progress dialog shows (and blocks the main window by itself)
        // no command may start: they would replace the rasters being read.
        InputBlock block(this, &progress);
        if (!finished.load())
            loop.exec();
    }
    worker.join();  // the loop also ends early when the application quits
    tick.stop();
    stopped = !ok && cancel.load();  // before the close, which counts as a cancel
    progress.close();
    return ok;
}
