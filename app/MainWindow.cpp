#include "app/MainWindow.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "about/Author.h"
#include "about/Copyrigth.h"
#include "about/EnglishInfo.h"
#include "about/FrenchInfo.h"
#include "about/SpanishInfo.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "app/ImageSize.h"
#include "app/TreatmentRule.h"
#include "app/TreatmentRunner.h"
#include "color/Coloring.h"
#include "color/Legend.h"
#include "color/PaletteForm.h"
#include "density/DensParam.h"
#include "platform/DialogPlace.h"
#include "platform/FileDrop.h"
#include "platform/FormLayout.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Screen.h"
#include "platform/Settings.h"
#include "raster/ForeignRaster.h"
#include "raster/Image_Tools.h"
#include "raster/OpenRaster.h"
#include "raster/RawImage.h"
#include "stats/GrayCounts.h"
#include "stats/HistoGris.h"
#include "stats/TypeImage.h"
#include "views/ImageWindow.h"
#include "views/ZoomMath.h"
#include "views/ResultImage.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitResources() { Q_INIT_RESOURCE(densimap); }

QIcon ApplicationIcon()
{
    InitResources();
    QIcon icon;
    for (const int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/densimap-%1.png").arg(side), QSize(side, side));
    return icon;
}

namespace {

const QString kCaution = QStringLiteral("CAUTION");

// The folder the open dialog starts in: ~/images when there is one.
std::string DefaultImageFolder()
{
    const QDir images(QDir::home().filePath(QStringLiteral("images")));
    const QString folder = images.exists() ? images.absolutePath() : QDir::homePath();
    return FileSystemPath(folder);
}

// The folder kept from the last run while it still exists, else the default.
std::string StartFolder()
{
    const std::string kept = Settings::OpenFolder();
    if (!kept.empty() && QFileInfo(PathText(kept)).isDir())
        return kept;
    return DefaultImageFolder();
}

bool OnSomeScreen(const QRect& place)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return screen->availableGeometry().intersects(place); });
}

void ZoomWindow(QMdiArea* area, ImageFormBase::ZoomKey key)
{
    if (auto* window = qobject_cast<ImageFormBase*>(area->currentSubWindow()))
        window->ZoomKeyPress(key);
}

QString SizeText(int32_t lines, int32_t columns) { return QString::fromStdString(SizeWords(lines, columns)); }

// A status panel 250 pixels wide, or as wide as the widest text it was told to
// expect, and wider for a longer text: sized once for an image, it keeps its
// place (and the others theirs) while the pointer moves. When the bar is short
// of room the panels give up what the widest texts do not need.
class StatusPanel final : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        QSize size = minimumSizeHint();
        size.setWidth(std::max(size.width(), 250));
        return size;
    }
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::sizeHint();
        size.setWidth(std::max(size.width(), reserved_));
        return size;
    }
    // Makes room for the widest of `texts`.
    void Reserve(const QStringList& texts)
    {
        const QString shown = text();
        int widest = 0;
        for (const QString& t : texts) {
            setText(t);
            widest = std::max(widest, QLabel::sizeHint().width());
        }
        setText(shown);
        reserved_ = widest;
        updateGeometry();
    }

private:
    int reserved_ = 0;
};

// `text` with every digit the widest of the font's: as wide as any number of
// as many digits.
QString WidestDigits(const QString& text, const QFontMetrics& metrics)
{
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest))
            widest = QChar(d);
    QString out = text;
    for (QChar& c : out)
        if (c.isDigit())
            c = widest;
    return out;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    InitResources();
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
    TypeImageForm = new TTypeImageForm(this);
    EnglishInfoForm = new TEnglishInfoForm(this);
    FrenchInfoForm = new TFrenchInfoForm(this);
    SpanishInfoForm = new TSpanishInfoForm(this);
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        CentreOnShow(dialog, this);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateActions()
{
    // An action, connected to `slot` when one is given.
    auto make = [this](QAction*& action, const char* name, const QString& caption, auto... slot) {
        action = new QAction(caption, this);
        action->setObjectName(name);
        (connect(action, &QAction::triggered, this, slot), ...);
    };
    make(Open, "Open", "Open Gray Tone  Image", &TMainForm::OpenClick);
    Open->setShortcut(QKeySequence::Open);
    // A separator with a text is drawn with it beside the line.
    make(N1, "N1", QString());
    N1->setSeparator(true);
    make(Exit, "Exit", "Exit", &TMainForm::ExitClick);
    // Some keyboard schemes have no quit key (on Windows the window manager's
    // Alt+F4 closes); Ctrl+Q then.
    const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    Exit->setShortcuts(quit.isEmpty() ? QList<QKeySequence>{Qt::CTRL | Qt::Key_Q} : quit);

    make(Histo, "Histo", "Histogram", &TMainForm::HistoClick);
    make(GTNumber, "GTNumber", "Gray Tones Number", &TMainForm::GTNumberClick);
    make(N2, "N2", QString());
    N2->setSeparator(true);
    make(Treatment, "Treatment", "Treatment", &TMainForm::TreatmentClick);
    make(SaveLegend, "SaveLegend", "Save Legend...", &TMainForm::SaveLegendClick);
    SaveLegend->setEnabled(false);  // until a colouring

    make(Cascade2, "Cascade2", "Cascade", &TMainForm::Cascade1Click);
    make(Tile2, "Tile2", "Tile", &TMainForm::Tile1Click);
    make(Previous2, "Previous2", "Previous", &TMainForm::Previous1Click);
    make(Next2, "Next2", "Next", &TMainForm::Next1Click);

    make(Author, "Author", "Author", &TMainForm::AuthorClick);
    make(Copyrigth, "Copyrigth", "Copyright", &TMainForm::CopyrigthClick);
    make(English, "English", "English", &TMainForm::EnglishClick);
    make(French, "French", "French", &TMainForm::FrenchClick);
    make(Spanish, "Spanish", "Spanish", &TMainForm::SpanishClick);

    // Plain letters too: the main window holds no edit box, and an edit box
    // of a dialog keeps its keys (the dialog's window is the active one).
    Treatment->setShortcut(Qt::Key_T);
    auto key = [this, &make](QAction*& action, const char* name, const QList<QKeySequence>& keys, auto slot) {
        make(action, name, QString(), slot);
        action->setShortcuts(keys);
        addAction(action);
    };
    key(SaveAction, "SaveAction", {QKeySequence::Save}, &TMainForm::SaveBinarSpeedButtonClick);
    // As a click on the button, which switches the cursor with it.
    key(ZoomToolAction, "ZoomToolAction", {Qt::Key_Z}, [this] { ZoomSpeedButton->click(); });
    key(ZoomInAction, "ZoomInAction", {Qt::Key_Plus, QKeySequence::ZoomIn},
        [this] { ZoomWindow(MdiArea, ImageFormBase::ZoomKey::In); });
    key(ZoomOutAction, "ZoomOutAction", {Qt::Key_Minus, QKeySequence::ZoomOut},
        [this] { ZoomWindow(MdiArea, ImageFormBase::ZoomKey::Out); });
    key(ZoomOneToOneAction, "ZoomOneToOneAction", {Qt::CTRL | Qt::Key_0},
        [this] { ZoomWindow(MdiArea, ImageFormBase::ZoomKey::OneToOne); });
}

void TMainForm::CreateMenus()
{
    FilesMenu = menuBar()->addMenu("Files");
    FilesMenu->setObjectName("FilesMenu");
    FilesMenu->addActions({Open, N1, Exit});

    ToolsMenu = menuBar()->addMenu("Tools");
    ToolsMenu->setObjectName("ToolsMenu");
    ToolsMenu->addActions({Histo, GTNumber, N2, Treatment, SaveLegend});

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
    // Both drawings, so that a screen of two device pixels per pixel gets the
    // sharp one. A smaller picture is centred on a clear square of the button's
    // size: Qt would stretch the sharp one to that size otherwise.
    const QSize side(32, 32);
    const QString path = QString(":/icons/") + picture;
    QIcon icon;
    for (const int ratio : {1, 2}) {
        const QPixmap drawing(ratio == 1 ? path : QString(path).insert(path.lastIndexOf('.'), "@2x"));
        if (drawing.size() == side * ratio) {
            icon.addPixmap(drawing);
            continue;
        }
        // In logical pixels: the @2x file comes with a device pixel ratio of 2.
        QPixmap square(side * ratio);
        square.setDevicePixelRatio(ratio);
        square.fill(Qt::transparent);
        const QSizeF room = QSizeF(side) - drawing.deviceIndependentSize();
        QPainter(&square).drawPixmap(QPointF(room.width() / 2, room.height() / 2), drawing);
        icon.addPixmap(square);
    }
    button->setIcon(icon);
    button->setIconSize(side);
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
    connect(HistoSpeedButton, &QToolButton::clicked, this, &TMainForm::HistoSpeedButtonClick);
    PaletteSpeedButton = AddSpeedButton("PaletteSpeedButton", "Open Palette", "palette.png");
    connect(PaletteSpeedButton, &QToolButton::clicked, this, &TMainForm::PaletteSpeedButtonClick);
    ExitSpeedButton = AddSpeedButton("ExitSpeedButton", "Exit", "exit.png");
    connect(ExitSpeedButton, &QToolButton::clicked, this, &TMainForm::ExitSpeedButtonClick);
}

void TMainForm::CreateStatusBar()
{
    statusBar()->setObjectName("StatusBar");
    statusBar()->setFont(FormFont());
    for (std::size_t k = 0; k < StatusPanels.size(); ++k) {
        auto* panel = new StatusPanel(statusBar());
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(k));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(panel);
        StatusPanels[k] = panel;
    }
}

bool TMainForm::ZoomToolDown() const { return ZoomSpeedButton->isChecked(); }

void TMainForm::ReserveStatusPanels()
{
    // The position is longest at a corner: the coordinates run from one edge
    // to the other, and so do their lengths and signs.
    const std::optional<GeoTransform>& grid = OriginalPlace.Transform;
    const auto reserve = [](QLabel* label, const std::vector<std::string>& texts) {
        QStringList widest;
        for (const std::string& text : texts)
            widest << WidestDigits(QString::fromStdString(text), label->fontMetrics());
        static_cast<StatusPanel*>(label)->Reserve(widest);
    };
    std::vector<std::string> positions;
    for (const int64_t line : {int64_t{0}, int64_t{LineCount} - 1})
        for (const int64_t column : {int64_t{0}, int64_t{ColumnCount} - 1})
            positions.push_back(grid ? PositionText(line, column, *grid) : PositionText(line, column));
    reserve(StatusPanels[0], positions);
    reserve(StatusPanels[1], {ValueText(255, 255, 255), ValueText(255, 255, 254), NoDataValueText()});
    reserve(StatusPanels[2], {SizePanelText(LineCount, ColumnCount)});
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
void TMainForm::PaletteSpeedButtonClick() { ColorResult(); }
void TMainForm::ExitSpeedButtonClick() { close(); }
void TMainForm::HistoClick() { ShowHistogram(); }
void TMainForm::HistoSpeedButtonClick() { ShowHistogram(); }
void TMainForm::GTNumberClick() { CountGrayTones(); }
void TMainForm::SaveLegendClick() { SaveLegendFile(); }
void TMainForm::Previous1Click() { MdiArea->activatePreviousSubWindow(); }
void TMainForm::Next1Click() { MdiArea->activateNextSubWindow(); }
void TMainForm::AuthorClick() { AuthorForm->exec(); }
void TMainForm::CopyrigthClick() { CopyrigthForm->exec(); }
void TMainForm::EnglishClick() { EnglishInfoForm->exec(); }
void TMainForm::FrenchClick() { FrenchInfoForm->exec(); }
void TMainForm::SpanishClick() { SpanishInfoForm->exec(); }

// The windows that are not minimised, one title bar lower and to the right than
// the one behind it, the active one in front, each as large as that leaves
// room for. (The toolkit's cascade shrinks them to their size hints and may put
// the active one over the title of the one behind.)
void TMainForm::Cascade1Click()
{
    QList<QMdiSubWindow*> windows;  // back to front
    for (QMdiSubWindow* window : MdiArea->subWindowList(QMdiArea::StackingOrder))
        if (window->isVisible() && !window->isMinimized())
            windows << window;
    QMdiSubWindow* active = MdiArea->activeSubWindow();
    if (active && windows.removeOne(active))
        windows << active;
    if (windows.isEmpty())
        return;
    int step = 0;
    for (QMdiSubWindow* window : windows) {
        if (window->isMaximized())
            window->showNormal();
        // The top margin is the title bar with the frame above it.
        step = std::max(step, window->contentsMargins().top());
    }
    const QRect area = MdiArea->viewport()->rect();
    const int shift = step * static_cast<int>(windows.size() - 1);
    const QSize size(std::max(area.width() - shift, area.width() / 2), std::max(area.height() - shift, step * 2));
    for (int k = 0; k < windows.size(); ++k) {
        windows[k]->setGeometry(QRect(area.topLeft() + QPoint(step * k, step * k), size));
        windows[k]->raise();
    }
    if (active)
        MdiArea->setActiveSubWindow(active);
}

// Horizontal tiling: the windows that are not minimised, the active one first,
// one above another, each as wide as the work area.
void TMainForm::Tile1Click()
{
    QList<QMdiSubWindow*> windows;
    const QList<QMdiSubWindow*> stacked = MdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it)
        if ((*it)->isVisible() && !(*it)->isMinimized())
            windows << *it;
    const QRect area = MdiArea->viewport()->rect();
    const auto count = static_cast<int>(windows.size());
    for (int k = 0; k < count; ++k) {
        if (windows[k]->isMaximized())
            windows[k]->showNormal();
        const int top = area.top() + area.height() * k / count;
        const int bottom = area.top() + area.height() * (k + 1) / count;
        windows[k]->setGeometry(area.left(), top, area.width(), bottom - top);
    }
}

void TMainForm::ShowAtStart()
{
    const std::optional<Settings::WindowPlace> place = Settings::MainWindowPlace();
    if (place && OnSomeScreen(place->Normal) && restoreGeometry(place->Geometry))
        show();
    else
        showMaximized();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (isVisible())
        Settings::SetMainWindowPlace({saveGeometry(), normalGeometry()});
    QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TMainForm::dragMoveEvent(QDragMoveEvent* event) { AcceptFileDrag(event); }

void TMainForm::dropEvent(QDropEvent* event)
{
    if (AcceptFileDrag(event))
        FilesDropped(DroppedFiles(event->mimeData()));
}

void TMainForm::ZoomSpeedButtonClick()
{
    Screen::SetCursor(ZoomSpeedButton->isChecked() ? Screen::crLoupe : Screen::crArrow);
}

void TMainForm::OpenImage()
{
    for (;;) {
        if (!OpenPictureDialog.Execute(this))
            return;
        if (OpenChosenFile(OpenPictureDialog.FileName, OpenPictureDialog.FilterIndex) != OpenOutcome::ChooseAgain)
            return;
    }
}

// Everything read is held in locals and stored in the document only once the
// file is accepted, so a refused or failed open leaves the document as it was.
TMainForm::OpenOutcome TMainForm::OpenChosenFile(const std::string& path, int filterIndex)
{
    // 1 raw, 3 the other rasters, any other value a bitmap.
    const bool raw = filterIndex == 1;
    const std::string title = "  1.- " + path;
    Screen::SetCursor(Screen::crHourGlass);

    OpenedRaster opened;
    if (raw) {
        if (!ReadRawImage(path, opened))
            return OpenOutcome::Abandoned;
    } else if (!(filterIndex == 3 ? ReadOtherRaster(path, opened) : ReadBitmap(path, opened))) {
        return OpenOutcome::ChooseAgain;
    }
    const int32_t lines = opened.Lines;
    const int32_t columns = opened.Columns;
    Raster result = AllocateRaster(columns, lines);
    IMAGE image(columns, lines, IMAGE::Gray);
    if (!result || !image.Valid()) {
        TellNoMemory(path, lines, columns);
        return OpenOutcome::Abandoned;
    }
    CopyRasterToImage(opened.Image, image);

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
    ShowInFront(ImageForm, std::move(image), ImageForm->Title);
    ReserveStatusPanels();
    Screen::SetCursor(Screen::crArrow);
    // The next open dialog starts where this image came from, in this run and the next.
    const std::string folder = ExtractFileDir(path);
    if (!folder.empty()) {
        OpenPictureDialog.InitialDir = folder;
        Settings::SetOpenFolder(folder);
    }
    return OpenOutcome::Opened;
}

void TMainForm::TellNoMemory(const std::string& path, int32_t lines, int32_t columns)
{
    Tell(QStringLiteral("There is not enough memory for an image of %1.\n\nThe image %2 was not opened. "
                        "Close other programs, or open a smaller image.")
             .arg(SizeText(lines, columns), MessagePath(path)),
         kCaution);
}

bool TMainForm::ReadRawImage(const std::string& path, OpenedRaster& opened)
{
    const std::string descriptor = ChangeFileExt(path, ".txt");
    const QString shownPath = MessagePath(path);
    const QString shownDescriptor = MessagePath(descriptor);
    const auto refuse = [&](const QString& text) {
        Tell(text, kCaution);
        return false;
    };
    const auto unusableSize = [&](const QString& source, int32_t lines, int32_t columns) {
        return refuse(
            QStringLiteral("%1 gives %2: %3.\n\nThe image %4 was not opened. Open it again with its "
                           "right size.")
                .arg(source, SizeText(lines, columns), QString::fromStdString(SizeRefusal(lines, columns)), shownPath));
    };
    OpenRequest request;
    request.Path = path;
    request.Kind = RasterKind::Raw;
    request.CheckSize = SizeRefusal;
    opened = OpenRaster(request);
    if (opened.Status == OpenStatus::NeedsSize) {
        ImageSizeForm->LineCount = LineCount;
        ImageSizeForm->ColumnCount = ColumnCount;
        Screen::SetCursor(Screen::crArrow);
        ImageSizeForm->exec();  // OK and the close box alike keep the counts
        Screen::SetCursor(Screen::crHourGlass);
        const int32_t lines = ImageSizeForm->LineCount;
        const int32_t columns = ImageSizeForm->ColumnCount;
        if (!SizeRefusal(lines, columns).empty())
            return unusableSize(QStringLiteral("The size typed"), lines, columns);
        // Written before the pixels are read: the size typed is kept even when they cannot be.
        std::string unwritten = DescriptorLinkRefusal(path, descriptor);
        if (!unwritten.empty() || !WriteDescriptor(descriptor, lines, columns, &unwritten)) {
            Tell(QStringLiteral("The descriptor file %1 could not be written (%2).\n\n"
                                "The image opens with the size typed; you will be asked for it again "
                                "next time.")
                     .arg(shownDescriptor, QString::fromStdString(unwritten)),
                 kCaution);
            Screen::SetCursor(Screen::crHourGlass);
        }
        request.Size = RasterSize{lines, columns};
        opened = OpenRaster(request);
    }
    if (opened.Status == OpenStatus::Opened)
        return true;
    switch (opened.Refusal) {
    case OpenRefusal::InvalidDescriptor:
        return refuse(QStringLiteral("The image %1 cannot be opened: %2.\n\n"
                                     "Correct the descriptor file (the number of lines, then the number of "
                                     "columns), or delete it to be asked for the size, and open the image again.")
                          .arg(shownPath, QString::fromStdString(opened.Reason)));
    case OpenRefusal::SizeNotUsable:
    case OpenRefusal::SizeChecked:
        return unusableSize(request.Size ? QStringLiteral("The size typed")
                                         : QStringLiteral("The descriptor file %1").arg(shownDescriptor),
                            opened.Lines, opened.Columns);
    case OpenRefusal::NoMemory:
        TellNoMemory(path, opened.Lines, opened.Columns);
        return false;
    default:
        return refuse(QStringLiteral("The image %1 cannot be opened: %2.\n\n"
                                     "Check that the file exists and that you may read it, then open it again.")
                          .arg(shownPath, QString::fromStdString(opened.Reason)));
    }
}

bool TMainForm::ReadBitmap(const std::string& path, OpenedRaster& opened)
{
    OpenRequest request;
    request.Path = path;
    request.Kind = RasterKind::Bitmap;
    opened = OpenRaster(request);
    // A 24-bit bitmap is longer than twice its pixels: refused as an RBV bitmap too.
    if (opened.Refusal == OpenRefusal::NotEightBit ||
        (opened.Status == OpenStatus::Opened && RbvBitmap(path, opened.Lines, opened.Columns))) {
        Tell(QStringLiteral("This program does not take into account RBV Bitmap"), kCaution);
        return false;
    }
    if (opened.Status == OpenStatus::Opened)
        return true;
    // A raster of the third filter (a GeoTIFF named .bmp, or chosen under this
    // filter) is named so, with the filter that opens it.
    ForeignHeader header;
    const QStringList filters = FileDialog::Labels(OpenPictureDialog.Filter);
    const QString advice =
        ReadForeignHeader(path, header) && filters.size() >= 3
            ? QStringLiteral("The file is an image that the filter \"%1\" opens: choose it with that filter.")
                  .arg(filters[2])
            : QStringLiteral("Choose an uncompressed 8-bit bitmap, or a raw image with the raw filter.");
    Tell(QStringLiteral("The bitmap %1 cannot be opened: %2.\n\n%3")
             .arg(MessagePath(path), QString::fromStdString(opened.Reason), advice),
         kCaution);
    return false;
}

void TMainForm::FilesDropped(const QStringList& files)
{
    QMetaObject::invokeMethod(
        this, [this, files] { OpenDroppedFiles(files); }, Qt::QueuedConnection);
}

void TMainForm::OpenDroppedFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    const QString& first = files.first();
    if (files.size() > 1)
        Tell(QStringLiteral("%1 files were dropped. One image is opened at a time: the first of them, %2.")
                 .arg(files.size())
                 .arg(MessagePath(first)),
             kCaution);
    const int filterIndex = FileDialog::FilterIndexOf(OpenPictureDialog.Filter, QFileInfo(first).fileName());
    if (filterIndex == 0) {
        Tell(QStringLiteral("The file %1 cannot be opened: its name matches none of the open dialog's filters "
                            "(%2).\n\nDrop a file of one of these kinds, or choose it in the open dialog with the "
                            "filter that reads it.")
                 .arg(MessagePath(first), FileDialog::Labels(OpenPictureDialog.Filter).join(QStringLiteral(", "))),
             kCaution);
        return;
    }
    OpenChosenFile(FileSystemPath(first), filterIndex);
}

bool TMainForm::ReadOtherRaster(const std::string& path, OpenedRaster& opened)
{
    const auto refuse = [&](const std::string& why) {
        // The batch tool's density reads 16-bit maps; these windows show and analyse 8-bit images.
        const std::vector<ForeignBand>& bands = opened.Header.Bands;
        const bool sixteenBit =
            std::any_of(bands.begin(), bands.end(), [](const ForeignBand& b) { return b.SixteenBit; }) &&
            AnalysableBands(opened.Header).empty();
        const QString advice = sixteenBit
                                   ? QStringLiteral(
                                         "This program analyses 8-bit images: convert the image to 8 bits first (for "
                                         "example with gdal_translate -ot Byte -scale), or compute its density with "
                                         "densimap-cli, which reads 16-bit maps.")
                                   : QStringLiteral(
                                         "Choose an image of 8-bit samples, or a raw image or a bitmap with its own "
                                         "filter.");
        Tell(QStringLiteral("The image %1 cannot be opened: %2.\n\n%3")
                 .arg(MessagePath(path), QString::fromStdString(why), advice),
             kCaution);
        return false;
    };
    OpenRequest request;
    request.Path = path;
    request.Kind = RasterKind::Other;
    opened = OpenRaster(request);
    if (opened.Status == OpenStatus::NeedsBand) {
        std::string why;
        request.Band = AskBand(opened.Header, why);
        if (request.Band == 0)
            return why.empty() ? false : refuse(why);
        opened = OpenRaster(request);
    }
    return opened.Status == OpenStatus::Opened ? true : refuse(opened.Reason);
}

int32_t TMainForm::AskBand(const ForeignHeader& header, std::string& why)
{
    const std::vector<int32_t> bands = AnalysableBands(header);
    QStringList items;
    for (const int32_t k : bands) {
        const std::string& colour = header.Bands[static_cast<std::size_t>(k - 1)].Colour;
        items << (colour == "Undefined" ? QStringLiteral("Band %1").arg(k)
                                        : QStringLiteral("Band %1 (%2)").arg(k).arg(QString::fromStdString(colour)));
    }
    if (bands.empty()) {
        why = ForeignRefusal(header, 1);
        return 0;
    }
    QInputDialog dialog(this);
    dialog.setObjectName("BandDialog");
    dialog.setWindowTitle(QStringLiteral(" Band"));
    dialog.setLabelText(QStringLiteral("The image has %1 bands. Choose the one to analyse:").arg(header.Bands.size()));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    Screen::SetCursor(Screen::crArrow);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    Screen::SetCursor(Screen::crHourGlass);
    const qsizetype index = items.indexOf(dialog.textValue());
    return chosen && index >= 0 ? bands[static_cast<std::size_t>(index)] : 0;
}

int TMainForm::WriteResultGeoTiff(const ColorTable* palette, std::string& why)
{
    GeoReference grid = OriginalPlace;
    // The input's gray value is not one of the result's shares; the result's
    // own NoData is, when it was computed leaving NoData out.
    grid.NoData.reset();
    if (ResultNoData)
        grid.NoData = *ResultNoData;
    const auto colours = palette ? std::optional(PaletteOf(*palette)) : std::nullopt;
    return WriteGeoTiff(SavePath, ResultRaster, grid, colours ? &*colours : nullptr, &why) ? 0 : -1;
}

void TMainForm::SaveResult()
{
    // The coloured picture's dialog offers the bitmap and GeoTIFF; the other
    // the raw pair, the bitmap and GeoTIFF.
    const bool colored = ResultState == 3;
    FileDialog& dialog = colored ? SavePictureDialog : SavePictureDialog1;
    dialog.InitialDir = ImageDirectory;
    if (!dialog.Execute(this))
        return;
    ChosenFileName = dialog.FileName;
    const ColorTable* palette = colored ? &Palette->ColorTable : nullptr;
    int code = 0;
    std::string why;
    if (!colored && dialog.FilterIndex == 1) {
        // Both files of the pair or neither: a failure keeps the old pair.
        SavePath = ChosenFileName + ".raw";
        code = WriteRawPair(SavePath, ChosenFileName + ".txt", ResultRaster, LineCount, ColumnCount, &why) ? 0 : -1;
    } else if (dialog.FilterIndex == (colored ? 2 : 3)) {
        SavePath = ChosenFileName + ".tif";
        code = WriteResultGeoTiff(palette, why);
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

void TMainForm::ShowInFront(ImageFormBase* window, IMAGE&& image, const std::string& caption)
{
    window->setWindowTitle(PathText(caption));
    window->ShowImage(std::move(image));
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
    // reason; Cancel ends the command.
    for (;;) {
        DensParamForm->exec();
        if (DensParamForm->Cancelled)
            return;
        std::string why;
        if (DensityParametersServed(*DensParamForm, &why))
            break;
        Tell(QString::fromStdString(why), kCaution);
    }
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
    const NoDataRule rule = TreatmentRule(OriginalPlace, *DensParamForm);
    if (!ComputeWithProgress(this, OriginalRaster, *DensParamForm, rule, result, why, stopped)) {
        if (stopped)
            Screen::SetCursor(Screen::crArrow);  // the user knows: no message
        else
            Tell(QString::fromStdString(why), kCaution);
        return;
    }

    ResultRaster = std::move(result);
    ResultNoData = rule.Aware() ? std::optional(rule.OutputNoData) : std::nullopt;
    CopyRasterToImage(ResultRaster, image);
    ResultTitle = "  2.- Resulting Density Image";
    ResultCaption = ResultTitle + "  (1:1) ";
    ShowInFront(ResultImageForm, std::move(image), ResultCaption);
    ResultState = 1;
    Screen::SetCursor(Screen::crArrow);
    const std::string note = NoDataCountedNote(OriginalPlace, *DensParamForm);
    if (!note.empty())
        Tell(QString::fromStdString(note), kCaution);
}

// However the dialog was closed, the result is coloured with the classes it holds.
void TMainForm::ColorResult()
{
    Palette->exec();
    IMAGE picture(ColumnCount, LineCount, IMAGE::Rgb);
    if (!picture.Valid()) {
        Tell(QStringLiteral("There is not enough memory to colour an image of %1.\n\n"
                            "Close other programs and try again.")
                 .arg(SizeText(LineCount, ColumnCount)),
             kCaution);
        return;
    }
    ResultState = 3;
    ColorDensityImage(ResultRaster, LineCount, ColumnCount, Palette->ThinCheckBox->isChecked(), Palette->ColorTable,
                      picture);
    legendScale_ = DensParamForm->DynamicScale;
    legendSmoothing_ = Palette->ThinCheckBox->isChecked();
    SaveLegend->setEnabled(true);
    ResultTitle = "  2.- Colored Density Image";
    ResultCaption = ResultTitle + "  (1:1) ";
    ShowInFront(ResultImageForm, std::move(picture), ResultCaption);
    Screen::SetCursor(Screen::crArrow);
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
    SaveLegendDialog.InitialDir = ImageDirectory;
    if (!SaveLegendDialog.Execute(this))
        return;
    // The name as typed when it ends as one of the kinds, else with the filter's.
    std::string path = SaveLegendDialog.FileName;
    const QString typed = PathText(path).toLower();
    if (!typed.endsWith(QStringLiteral(".png")) && !typed.endsWith(QStringLiteral(".svg")))
        path += SaveLegendDialog.FilterIndex == 2 ? ".svg" : ".png";
    std::string why;
    Screen::SetCursor(Screen::crHourGlass);
    const bool written = WriteLegend(Palette->ColorTable, legendScale_, legendSmoothing_, path, &why);
    Screen::SetCursor(Screen::crArrow);
    if (!written)
        Tell(QStringLiteral("The legend was not saved to %1: %2.\n\nChoose a folder you may write to, on a disk with "
                            "free space, and save it again.")
                 .arg(MessagePath(path), QString::fromStdString(why)),
             kCaution);
}
