#pragma once
// Support for the window tests: small files built in the test, and a script
// that fills and closes the modal dialogs a command shows. The temporary
// folders and whole-file reads and writes come from the shared test support.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "tests/support/FileIo.h"
#include "tests/support/TempDir.h"

class QAbstractButton;

// An uncompressed bitmap as the published format lays it out: 8 bits with a
// 256-entry palette (pixel = index) or 24 bits (pixel = gray in all three bytes).
// `ppm` is the resolution written in both directions.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits, const std::function<uint8_t(int, int)>& pixel,
                             const std::vector<uint8_t>& palette = {}, int32_t ppm = 2835);

// One step handles one modal window (it gets the window that became modal).
using ModalStep = std::function<void(QWidget*)>;

// Runs `steps` in order, one per modal window that the command under test
// shows. A modal window beyond the script is a test failure and is closed, so
// a wrong path never hangs the test. Create the script before the command.
class ModalScript {
public:
    explicit ModalScript(std::vector<ModalStep> steps);
    ~ModalScript();  // a failure when steps are left over
    bool Done() const { return next_ == steps_.size(); }

private:
    void Tick();
    std::vector<ModalStep> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

// Clicks `button`, `steps` answering the modal windows it shows, in order.
void ClickThrough(QAbstractButton* button, std::vector<ModalStep> steps);
// Clicks `openButton` and opens `path` in the "OPEN IMAGE" dialog with filter
// `index`, `more` answering the windows that follow.
void OpenThrough(QAbstractButton* openButton, const std::string& path, int index, std::vector<ModalStep> more = {});

// File dialogs: check the title, select filter `index` (1-based), type the full
// path and confirm; or check the title and cancel. `directory`, when given,
// receives the folder the dialog showed first.
ModalStep ChooseFile(const QString& title, const std::string& path, int index, QString* directory = nullptr);
ModalStep CancelFile(const QString& title);
// A message box at least as wide as its caption needs in a window manager's title bar.
void ExpectCaptionFits(const QWidget* box);
// Message boxes: check caption and text (and that the caption fits), then press Return.
ModalStep ExpectMessage(const QString& caption, const QString& text);
// The same, keeping the text for checks of its own.
ModalStep KeepMessage(const QString& caption, QString* text);
// The image-size dialog: type the two texts (none when null) and close it with
// OK, or with the window's close box when `closeBox` is true.
ModalStep AnswerSize(const char* lines, const char* columns, bool closeBox = false);

// The density parameters dialog: type the thresholds, click the buttons named
// (object names, in order), type `size` into the range or radius box of the
// shape chosen, then OK; or Cancel when `cancel` is true.
struct DensityAnswer {
    const char* min;
    const char* max;
    std::vector<const char*> buttons;  // e.g. {"RadioButton2", "RadioButton4", "RadioButton5"}
    const char* size;
    bool cancel = false;
};
ModalStep AnswerDensity(const DensityAnswer& answer);
