/*
 * Runs one density computation at a time on a worker thread and shows its results in the image
 * window. A change in the dialog cancels the running job, marks a new one pending and restarts a
 * short timer; Start launches it when no job is left, called by the timer or by Finished. The
 * worker touches only its Job and the document's original raster, and reports through queued
 * calls, so the window and the other members are used on the object's own thread.
 */
#include "app/TreatmentPreview.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include <QCheckBox>

#include "density/DensParam.h"
#include "job/TreatmentRule.h"
#include "raster/GuiTools.h"
#include "views/ImageFormBase.h"
#include "views/ZoomMath.h"

namespace {

bool SameValues(const DensityParameters& a, const DensityParameters& b)
{
    return a.MinThreshold == b.MinThreshold && a.MaxThreshold == b.MaxThreshold && a.TreatmentType == b.TreatmentType &&
           a.WindowShape == b.WindowShape && a.WindowRange == b.WindowRange && a.WindowRadius == b.WindowRadius &&
           a.DynamicScale == b.DynamicScale;
}

// How far the windows of `params` reach from their centre pixel.
int64_t Reach(const DensitySettings& params) { return std::max<int64_t>(0, params.Size); }

// The density of the pixels of `part` (image pixels of `original`) into the
// same pixels of `result`: computed on the lines and columns their windows
// reach, so that each equals the whole image's (the edges of that cut-out are
// at least a window's reach away from them, or are the image's own).
bool ComputePart(const Raster& original, const ZoomRect& part, const DensitySettings& params, const NoDataRule& rule,
                 const DensityOptions& options, Raster& result)
{
    const int64_t reach = Reach(params);
    // With a reach of 33, a part of columns 100 to 300 in an image 320 wide is cut from 67 to 320,
    // and the part's first column is column 33 of the cut.
    const int64_t left = std::max<int64_t>(0, part.Left - reach),
                  right = std::min<int64_t>(original.Columns(), part.Right + reach);
    const int64_t top = std::max<int64_t>(0, part.Top - reach),
                  bottom = std::min<int64_t>(original.Lines(), part.Bottom + reach);
    Raster cut = AllocateRaster(static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
    Raster density = AllocateRaster(cut.Columns(), cut.Lines());
    if (!cut || !density)
        return false;
    for (int64_t i = top; i < bottom; ++i)
        std::memcpy(cut[static_cast<int32_t>(i - top)], original[static_cast<int32_t>(i)] + left,
                    static_cast<size_t>(right - left));
    if (!ComputeNoDataDensity(cut, density, params, rule, options))
        return false;
    // Only the part is copied: the margin's own windows may be cut short, so its densities can
    // differ from the whole image's.
    for (int64_t i = part.Top; i < part.Bottom; ++i)
        std::memcpy(result[static_cast<int32_t>(i)] + part.Left,
                    density[static_cast<int32_t>(i - top)] + (part.Left - left), static_cast<size_t>(part.Width()));
    return true;
}

}  // namespace

TreatmentPreview::TreatmentPreview(TDensParamForm& dialog, const Document& doc, ImageFormBase& window)
    : QObject(&dialog), dialog_(dialog), doc_(doc), window_(window)
{
    settle_.setSingleShot(true);
    settle_.setInterval(40);
    connect(&settle_, &QTimer::timeout, this, &TreatmentPreview::Start);
    connect(&dialog_, &TDensParamForm::ParametersChanged, this, &TreatmentPreview::Changed);
}

TreatmentPreview::~TreatmentPreview() { StopRunning(); }

void TreatmentPreview::Begin()
{
    following_ = true;
    Changed();
}

void TreatmentPreview::Changed()
{
    if (!following_)
        return;
    if (!dialog_.PreviewCheckBox->isChecked()) {
        // Unticked: the window shows what it showed before.
        settle_.stop();
        pending_ = false;
        if (running_)
            running_->Cancel.store(true);
        // The worker may still be running here; its late calls find Cancel set and leave the
        // window alone.
        PutBack();
        shown_ = Raster();
        shownParams_.reset();
        return;
    }
    pending_ = true;
    if (running_)
        running_->Cancel.store(true);  // its end starts the next
    // Starting a running timer again restarts its interval, so the computation waits for 40 ms
    // without a change.
    settle_.start();
}

void TreatmentPreview::Start()
{
    // If a job is still running, pending_ stays set and Finished calls Start again.
    if (running_ || !pending_ || !following_)
        return;
    pending_ = false;
    const DensityParameters params = dialog_;
    const DensitySettings settings = SettingsOf(params);
    if (!DensitySettingsServed(settings))
        return;  // the window keeps the last preview; OK says what is wrong
    if (shownParams_ && SameValues(*shownParams_, params))
        return;
    auto job = std::make_unique<Job>();
    job->Params = params;
    job->Settings = settings;
    job->Rule = TreatmentRule(doc_.OriginalPlace, settings);
    job->Result = AllocateRaster(doc_.ColumnCount, doc_.LineCount);
    if (!job->Result)
        return;  // no memory for a preview: the treatment itself will say so
    // The product is taken in 64 bits. At the default limit of 16777216 pixels, 4096 x 4096 is not
    // above it and goes straight to the whole, while 5000 x 4000 gets its part first.
    if (int64_t{doc_.LineCount} * doc_.ColumnCount > PartFirstAbove) {
        const ZoomRect part = window_.ShownImageRect();
        job->PartResult = AllocateRaster(doc_.ColumnCount, doc_.LineCount);
        if (!part.Empty() && job->PartResult)
            job->Part = part;
    }
    Job* const j = job.get();
    const Raster& original = doc_.OriginalRaster;
    // The worker reads the original by reference, so that raster must stay in place and unchanged
    // until the join. Exceptions are caught because one leaving a thread function ends the
    // program, and Finished is posted on either path so that the job is released.
    job->Worker = std::thread([this, j, &original] {
        DensityOptions options;
        options.Cancel = &j->Cancel;
        try {
            if (j->Part && ComputePart(original, *j->Part, j->Settings, j->Rule, options, j->PartResult))
                QMetaObject::invokeMethod(this, &TreatmentPreview::PartDone, Qt::QueuedConnection);
            j->Done = !j->Cancel.load() && ComputeNoDataDensity(original, j->Result, j->Settings, j->Rule, options);
        } catch (const std::exception&) {
            j->Done = false;
        }
        QMetaObject::invokeMethod(this, &TreatmentPreview::Finished, Qt::QueuedConnection);
    });
    // Moving the pointer leaves the Job at the address the worker holds. The queued calls run only
    // once control is back in the event loop, so they find running_ set.
    running_ = std::move(job);
}

void TreatmentPreview::PartDone()
{
    if (!running_ || !following_ || running_->Cancel.load())
        return;
    // The raster stays with the window's bitmap; the job keeps writing only the whole.
    ShowPreview(running_->PartResult);
    emit PreviewShown(false);
}

void TreatmentPreview::Finished()
{
    // A call queued before StopRunning can arrive after the job is gone.
    if (!running_)
        return;
    // Done is a plain bool; the join makes the worker's write to it visible here.
    running_->Worker.join();
    std::unique_ptr<Job> job = std::move(running_);
    // Cancel is tested as well as Done, since a change can arrive after the computation has
    // succeeded but before this call.
    if (following_ && job->Done && !job->Cancel.load()) {
        shown_ = std::move(job->Result);
        shownParams_ = job->Params;
        ShowPreview(shown_);
    }
    // This may run before the timer fires; the timer's own call then finds nothing pending and
    // returns.
    if (pending_)
        Start();
}

void TreatmentPreview::ShowPreview(const Raster& density)
{
    // The outer optional tells whether anything was saved, the inner one whether the window had a
    // bitmap. Saving again on a later call would keep a preview as the original view.
    if (!before_) {
        before_ = window_.DisplayBitmap;
        beforeCaption_ = window_.windowTitle();
    }
    window_.ReplaceBitmap(RasterToBitmap(density));
    window_.setWindowTitle(QString::fromStdString(ZoomCaption("  2.- Density Preview", window_.ZoomFactor)));
}

void TreatmentPreview::PutBack()
{
    if (!before_)
        return;
    window_.ReplaceBitmap(*before_);
    window_.setWindowTitle(beforeCaption_);
    before_.reset();
}

void TreatmentPreview::StopRunning()
{
    settle_.stop();
    pending_ = false;
    if (running_) {
        // Cancel comes first to shorten the wait. The join must precede the reset, because the
        // worker uses the Job and destroying a joinable std::thread terminates the program.
        running_->Cancel.store(true);
        running_->Worker.join();
        running_.reset();
    }
}

Raster TreatmentPreview::End(const DensityParameters* confirmed)
{
    following_ = false;
    StopRunning();
    PutBack();
    Raster kept;
    // shownParams_ is set only in Finished, together with the whole raster, so a preview of just
    // the part in view is never handed over.
    if (confirmed && shownParams_ && SameValues(*shownParams_, *confirmed))
        kept = std::move(shown_);
    shown_ = Raster();
    shownParams_.reset();
    return kept;
}
