#pragma once
// The live preview of the parameters dialog: while its Preview box is ticked,
// the result window shows the density of the values as they are typed,
// computed on a worker thread so that the dialog keeps taking keys. A change
// stops the computation under way and starts one for the new values. Of a
// large image the part the window shows comes first, then the whole. The
// document's result is never touched: the end of the dialog puts the window
// back as it was, and OK takes the last preview when it computed exactly the
// values confirmed.

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include "density/Density.h"
#include "density/DensityParameters.h"
#include "density/NoData.h"
#include "raster/Document.h"
#include "raster/Raster.h"
#include "views/ZoomMath.h"

class ImageFormBase;
class TDensParamForm;

class TreatmentPreview : public QObject {
    Q_OBJECT
public:
    TreatmentPreview(TDensParamForm& dialog, const Document& doc, ImageFormBase& window);
    ~TreatmentPreview() override;

    // From the dialog's showing on: its changes are followed while the box is ticked.
    void Begin();
    // Stops following, waits for the worker, and shows in the window what it
    // showed before. The density of `confirmed` when the last preview shown
    // computed exactly those values, else no raster.
    Raster End(const DensityParameters* confirmed);

    // Whether a computation is under way or waiting to start.
    bool Busy() const { return running_ != nullptr || pending_; }
    // The values of the preview the window shows, when it shows one.
    const std::optional<DensityParameters>& Shown() const { return shownParams_; }

    // Images of more pixels than this get the part in view first.
    int64_t PartFirstAbove = int64_t{16} << 20;

signals:
    // The window shows a preview: of the part in view (its pixels there are
    // the whole result's), or of the whole image.
    void PreviewShown(bool whole);

private:
    struct Job {
        DensityParameters Params;  // as the dialog holds them
        DensitySettings Settings;  // as they are computed
        NoDataRule Rule;
        Raster Result;
        // The part in view first: the pixels of Shown, computed from the image's
        // lines and columns that their windows reach, in a raster of the whole
        // size that is written there only.
        std::optional<ZoomRect> Part;
        Raster PartResult;
        std::atomic<bool> Cancel{false};
        bool Done = false;
        std::thread Worker;
    };
    void Changed();
    void Start();
    void Finished();
    void PartDone();
    void StopRunning();
    // Shows `density` in the window, keeping what it showed before the first preview.
    void ShowPreview(const Raster& density);
    // The window as it was before the first preview, if one was shown.
    void PutBack();

    TDensParamForm& dialog_;
    const Document& doc_;
    ImageFormBase& window_;
    QTimer settle_;  // a burst of keys starts one computation
    bool following_ = false;
    bool pending_ = false;
    std::unique_ptr<Job> running_;
    // What the window showed before the first preview, put back at the end.
    std::optional<std::optional<QImage>> before_;
    QString beforeCaption_;
    Raster shown_;
    std::optional<DensityParameters> shownParams_;
};
