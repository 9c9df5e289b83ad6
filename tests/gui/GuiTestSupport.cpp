/*
 * Builds bitmap files in memory and answers modal dialogs from a timer while the click that opened
 * them is still blocked. ClickThrough creates a ModalScript and then clicks; the timer keeps
 * firing inside the dialog's own event loop, and a newly found modal window goes to the next step.
 * The other functions mostly produce such steps as closures, which run later and report through
 * GoogleTest expectations. A step that meets the wrong kind of window records a failure and tries
 * to close it, so that the click can return.
 */
#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Ends a modal window that a step did not expect, so the test can go on.
void Dismiss(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

}  // namespace

void ExpectCaptionFits(const QWidget* box)
{
    // The window manager's title bar shows the caption beside an icon and
    // three buttons about as wide as the bar is high.
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int bar = std::max(box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box), metrics.height());
    // One bar width for the icon and three for the buttons: with a bar of 20 pixels and a caption
    // of 100, the box must be at least 180 wide.
    const int need = metrics.horizontalAdvance(box->windowTitle()) + 4 * bar;
    EXPECT_GE(box->width(), need) << "the box \"" << box->windowTitle().toStdString()
                                  << "\" is too narrow for its caption";
}

std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits, const std::function<uint8_t(int, int)>& pixel,
                             const std::vector<uint8_t>& palette, int32_t ppm)
{
    const int bytesPerPixel = bits / 8;
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3)
    // / 4 * 4 gives 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * bytesPerPixel + 3) / 4 * 4;
    // The two headers take 14 + 40 = 54 bytes; at 8 bits the palette adds 256 * 4 = 1024, which
    // gives 1078.
    const uint32_t offset = bits == 8 ? 1078 : 54;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> b;
    // Writes the low byte first whatever the host's byte order, so 1078 (0x0436) goes out through
    // u32 as 36 04 00 00.
    auto u16 = [&b](uint32_t v) {
        b.push_back(v & 0xff);
        b.push_back((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    b.push_back('B');
    b.push_back('M');
    u32(offset + imageSize);
    u32(0);
    u32(offset);
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u16(1);
    u16(static_cast<uint32_t>(bits));
    u32(0);
    u32(imageSize);
    u32(static_cast<uint32_t>(ppm));
    u32(static_cast<uint32_t>(ppm));
    u32(0);
    u32(0);
    if (bits == 8) {
        // A palette of any other size, including the empty default, is replaced by a gray ramp in
        // which entry e is (e, e, e, 0).
        if (palette.size() == 1024) {
            b.insert(b.end(), palette.begin(), palette.end());
        } else {
            for (int e = 0; e < 256; ++e) {
                const auto v = static_cast<uint8_t>(e);
                b.insert(b.end(), {v, v, v, 0});
            }
        }
    }
    // A positive height in the header means that the bottom row is stored first, while the
    // callback still counts y from the top. At 24 bits it is called three times per pixel and must
    // return the same value each time to give gray.
    for (int32_t y = height - 1; y >= 0; --y) {
        const std::size_t start = b.size();
        for (int32_t x = 0; x < width; ++x)
            for (int k = 0; k < bytesPerPixel; ++k)
                b.push_back(pixel(x, y));
        b.resize(start + stride, 0);
    }
    return b;
}

ModalScript::ModalScript(std::vector<ModalStep> steps) : steps_(std::move(steps))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
}

ModalScript::~ModalScript()
{
    timer_.stop();
    EXPECT_TRUE(Done()) << (steps_.size() - next_) << " modal step(s) never ran";
}

void ModalScript::Tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    // The window handled last stays modal until its event loop has returned.
    if (!modal || modal == handled_)
        return;
    // The treatment's progress goes away by itself.
    if (qobject_cast<QProgressDialog*>(modal))
        return;
    // Set before the step runs, because a step can open another modal window whose event loop
    // calls Tick again. For the same reason next_ advances before the call, so the nested window
    // gets the following step. The QPointer clears itself when the window is deleted, so a new
    // dialog at the same address is not taken for the old one.
    handled_ = modal;
    if (next_ < steps_.size()) {
        steps_[next_++](modal);
        return;
    }
    ADD_FAILURE() << "unexpected modal window \"" << modal->windowTitle().toStdString() << '"'
                  << (qobject_cast<QMessageBox*>(modal) ? ": " + qobject_cast<QMessageBox*>(modal)->text().toStdString()
                                                        : std::string());
    Dismiss(modal);
}

void ClickThrough(QAbstractButton* button, std::vector<ModalStep> steps)
{
    // The script's destructor runs after click() has returned, so by then every window shown
    // during the click has had its chance to use a step.
    ModalScript script(std::move(steps));
    button->click();
}

void OpenThrough(QAbstractButton* openButton, const std::string& path, int index, std::vector<ModalStep> more)
{
    std::vector<ModalStep> steps{ChooseFile(QStringLiteral("OPEN IMAGE"), path, index)};
    steps.insert(steps.end(), more.begin(), more.end());
    ClickThrough(openButton, std::move(steps));
}

ModalStep ChooseFile(const QString& title, const std::string& path, int index, QString* directory)
{
    // Title and path are copied because the step runs after this function has returned. Only the
    // pointer `directory` is copied, so its target must outlive the step.
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the file dialog \"" << title.toStdString() << "\", got \""
                          << modal->windowTitle().toStdString() << '"';
            Dismiss(modal);
            return;
        }
        EXPECT_EQ(dialog->windowTitle(), title);
        if (directory)
            *directory = dialog->directory().absolutePath();
        // The filter first: in a save dialog, choosing a filter rewrites the typed name.
        dialog->selectNameFilter(dialog->nameFilters().value(index - 1));
        // This is the object name inside Qt's own file dialog; a native platform dialog has no
        // such child.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!edit) {
            ADD_FAILURE() << "the file dialog has no fileNameEdit";
            dialog->reject();
            return;
        }
        edit->setText(QString::fromStdString(path));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object,
        // directly and before the step returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    };
}

ModalStep CancelFile(const QString& title)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_NE(dialog, nullptr) << "got \"" << modal->windowTitle().toStdString() << '"';
        EXPECT_EQ(modal->windowTitle(), title);
        Dismiss(modal);
    };
}

ModalStep KeepMessage(const QString& caption, QString* text)
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            ADD_FAILURE() << "expected a message box \"" << caption.toStdString() << "\", got \""
                          << modal->windowTitle().toStdString() << '"';
            Dismiss(modal);
            return;
        }
        EXPECT_EQ(box->windowTitle(), caption);
        ExpectCaptionFits(box);
        // Without the invisible joiners that hold paths on one line: the text as read.
        if (text)
            *text = box->text().remove(QChar(0x2060));
        // The box must offer OK and nothing else; Return is sent even when this check fails, so
        // that the box can still close.
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        QTest::keyClick(box, Qt::Key_Return);
    };
}

ModalStep ExpectMessage(const QString& caption, const QString& text)
{
    return [=](QWidget* modal) {
        // Runs a KeepMessage step on the spot. If the window is not a message box, `shown` stays
        // empty and the comparison also reports the text that was expected.
        QString shown;
        KeepMessage(caption, &shown)(modal);
        EXPECT_EQ(shown, text);
    };
}

ModalStep AnswerSize(const char* lines, const char* columns, bool closeBox)
{
    const QString lineText = lines ? QString(lines) : QString();
    const QString columnText = columns ? QString(columns) : QString();
    // Null and empty differ: null leaves the field as the dialog filled it, while "" clears it and
    // types nothing.
    const bool typeLines = lines != nullptr;
    const bool typeColumns = columns != nullptr;
    return [=](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), " Image Size");
        auto* lineEdit = modal->findChild<QLineEdit*>("NumLineEdit");
        auto* columnEdit = modal->findChild<QLineEdit*>("NumColEdit");
        auto* ok = modal->findChild<QPushButton*>("BitBtn1");
        if (!lineEdit || !columnEdit || !ok) {
            ADD_FAILURE() << "not the image-size dialog";
            modal->close();
            return;
        }
        // Typed key by key, as the user does: every keystroke changes the count.
        if (typeLines) {
            lineEdit->clear();
            QTest::keyClicks(lineEdit, lineText);
        }
        if (typeColumns) {
            columnEdit->clear();
            QTest::keyClicks(columnEdit, columnText);
        }
        if (closeBox)
            modal->close();
        else
            QTest::mouseClick(ok, Qt::LeftButton);
    };
}

ModalStep AnswerDensity(const DensityAnswer& answer)
{
    // The answer is copied, but its strings are plain pointers, so the characters must live until
    // the step runs, as string literals do.
    return [=](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), " Parameters");
        auto type = [modal](const char* name, const char* text) {
            auto* edit = modal->findChild<QLineEdit*>(name);
            // A failed ASSERT leaves only this lambda; the step goes on to the closing click.
            ASSERT_NE(edit, nullptr) << name;
            edit->clear();
            QTest::keyClicks(edit, text);
        };
        auto click = [modal](const char* name) {
            auto* button = modal->findChild<QAbstractButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
        type("MinEdit", answer.min);
        type("MaxEdit", answer.max);
        for (const char* name : answer.buttons)
            click(name);
        // Comes after the buttons, since the shape they choose decides which box is visible. A
        // null size leaves both boxes untouched.
        if (answer.size) {
            auto* range = modal->findChild<QLineEdit*>("RangeEdit");
            type(range && range->isVisible() ? "RangeEdit" : "RadiusEdit", answer.size);
        }
        click(answer.cancel ? "BitBtn2" : "BitBtn1");
        // A dialog that stays open after the click would keep the command blocked, so it is
        // rejected here.
        if (modal->isVisible()) {
            ADD_FAILURE() << "the parameters dialog is still open";
            qobject_cast<QDialog*>(modal)->reject();
        }
    };
}
