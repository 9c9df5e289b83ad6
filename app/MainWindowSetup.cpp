#include "app/MainWindow.h"

// The main window's menus, tool bar and status bar, built once by its constructor.

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/FormLayout.h"
#include "platform/Mnemonics.h"
#include "platform/Paths.h"
#include "views/ImageFormBase.h"
#include "views/ZoomMath.h"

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

void ZoomWindow(QMdiArea* area, ImageFormBase::ZoomKey key)
{
    if (auto* window = qobject_cast<ImageFormBase*>(area->currentSubWindow()))
        window->ZoomKeyPress(key);
}

// A status panel 250 pixels wide, or as wide as the widest text it was told to
// expect, and wider for a longer text: sized once for an image, it keeps its
// place (and the others theirs) while the pointer moves. When the bar is short
// of room the panels give up what the widest texts do not need.
// Its blanks are drawn as wide as digits (figure spaces), so that the words
// after a number padded with blanks ("Line:    12  Column:") stay in place as
// its digits grow; the text itself keeps its blanks.
class StatusPanel final : public QLabel {
public:
    using QLabel::QLabel;
    static QString Shown(const QString& text)
    {
        QString shown = text;
        shown.replace(u' ', QChar(0x2007));
        return shown;
    }
    QSize sizeHint() const override
    {
        QSize size = minimumSizeHint();
        size.setWidth(std::max(size.width(), 250));
        return size;
    }
    QSize minimumSizeHint() const override
    {
        QSize size = TextSizeHint();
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
            widest = std::max(widest, TextSizeHint().width());
        }
        setText(shown);
        reserved_ = widest;
        updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        painter.setPen(palette().color(foregroundRole()));
        const int m = margin();
        painter.drawText(contentsRect().adjusted(m, m, -m, -m), static_cast<int>(alignment()), Shown(text()));
    }

private:
    // The label's own hint, for the text as drawn.
    QSize TextSizeHint() const
    {
        QSize size = QLabel::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        size.rwidth() += metrics.horizontalAdvance(Shown(text())) - metrics.horizontalAdvance(text());
        return size;
    }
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
    make(Undo, "Undo", "Undo", &TMainForm::UndoClick);
    Undo->setShortcut(QKeySequence::Undo);
    Undo->setEnabled(false);  // until a treatment or a colouring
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
    make(FitWindow, "FitWindow", "Fit to Window", [this] {
        if (auto* window = qobject_cast<ImageFormBase*>(MdiArea->currentSubWindow()))
            window->FitToWindow();
    });
    FitWindow->setShortcut(Qt::Key_F);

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
    // The captions stay as they are; each menu and item has its letter beside it.
    mnemonics_ = new Mnemonics(this);
    const auto menu = [this](QMenu*& m, const char* name, const QString& title) {
        m = menuBar()->addMenu(title);
        m->setObjectName(name);
        mnemonics_->GiveMenu(m, 0);
    };
    const auto letters = [this](std::initializer_list<std::pair<QAction*, int>> items) {
        for (const auto& [action, position] : items)
            mnemonics_->Give(action, position);
    };
    menu(FilesMenu, "FilesMenu", "Files");
    RecentMenu = new QMenu(QStringLiteral("Recent"), FilesMenu);
    RecentMenu->setObjectName("RecentMenu");
    RecentMenu->menuAction()->setObjectName("Recent");
    connect(RecentMenu, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
    FilesMenu->addActions({Open, Undo, RecentMenu->menuAction(), N1, Exit});
    mnemonics_->GiveMenu(RecentMenu, 0);
    letters({{Open, 0}, {Undo, 0}, {Exit, 1}});

    menu(ToolsMenu, "ToolsMenu", "Tools");
    ToolsMenu->addActions({Histo, GTNumber, N2, Treatment, SaveLegend});
    letters({{Histo, 0}, {GTNumber, 0}, {Treatment, 0}, {SaveLegend, 5}});

    menu(WindowMenu, "WindowMenu", "Window");
    WindowMenu->addActions({Cascade2, Tile2, Previous2, Next2, FitWindow});
    letters({{Cascade2, 0}, {Tile2, 0}, {Previous2, 0}, {Next2, 0}, {FitWindow, 0}});

    menu(AboutMenu, "AboutMenu", "About");
    AboutMenu->addActions({Author, Copyrigth});
    Infos = AboutMenu->addMenu("Infos");
    Infos->setObjectName("Infos");
    Infos->menuAction()->setObjectName("InfosItem");
    Infos->addActions({English, French, Spanish});
    mnemonics_->GiveMenu(Infos, 0);
    letters({{Author, 0}, {Copyrigth, 0}, {English, 0}, {French, 0}, {Spanish, 0}});
}

void TMainForm::FillRecentMenu()
{
    RecentMenu->clear();
    const std::vector<Settings::RecentFile> files = Settings::RecentFiles();
    int k = 0;
    for (const Settings::RecentFile& file : files) {
        // A '&' of the path is shown as itself; the number is the item's letter.
        QString shown = PathText(file.Path);
        shown.replace(u'&', QStringLiteral("&&"));
        QAction* item = RecentMenu->addAction(QStringLiteral("&%1 %2").arg(++k).arg(shown));
        connect(item, &QAction::triggered, this, [this, file] { OpenRecentFile(file); });
    }
    if (files.empty())
        RecentMenu->addAction(QStringLiteral("(none yet)"))->setEnabled(false);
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
