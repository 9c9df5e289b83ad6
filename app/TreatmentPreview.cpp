#include "app/TreatmentPreview.h"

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
        if (before_) {
            window_.ReplaceBitmap(*before_);
            window_.setWindowTitle(beforeCaption_);
            before_.reset();
        }
        shown_ = Raster();
        shownParams_.reset();
        return;
    }
    pending_ = true;
    if (running_)
        running_->Cancel.store(true);  // its end starts the next
    settle_.start();
}

void TreatmentPreview::Start()
{
    if (running_ || !pending_ || !following_)
        return;
    pending_ = false;
    const DensityParameters params = dialog_;
    if (!DensityParametersServed(params))
        return;  // the window keeps the last preview; OK says what is wrong
    if (shownParams_ && SameValues(*shownParams_, params))
        return;
    auto job = std::make_unique<Job>();
    job->Params = params;
    job->Rule = TreatmentRule(doc_.OriginalPlace, params);
    job->Result = AllocateRaster(doc_.ColumnCount, doc_.LineCount);
    if (!job->Result)
        return;  // no memory for a preview: the treatment itself will say so
    Job* const j = job.get();
    const Raster& original = doc_.OriginalRaster;
    job->Worker = std::thread([this, j, &original] {
        DensityOptions options;
        options.Cancel = &j->Cancel;
        try {
            j->Done = ComputeNoDataDensity(original, j->Result, j->Params, j->Rule, options);
        } catch (const std::exception&) {
            j->Done = false;
        }
        QMetaObject::invokeMethod(this, &TreatmentPreview::Finished, Qt::QueuedConnection);
    });
    running_ = std::move(job);
}

void TreatmentPreview::Finished()
{
    if (!running_)
        return;
    running_->Worker.join();
    std::unique_ptr<Job> job = std::move(running_);
    if (following_ && job->Done && !job->Cancel.load()) {
        if (!before_) {
            before_ = window_.DisplayBitmap;
            beforeCaption_ = window_.windowTitle();
        }
        shown_ = std::move(job->Result);
        shownParams_ = job->Params;
        window_.ReplaceBitmap(RasterToBitmap(shown_));
        window_.setWindowTitle(QString::fromStdString(ZoomCaption("  2.- Density Preview", window_.ZoomFactor)));
    }
    if (pending_)
        Start();
}

void TreatmentPreview::StopRunning()
{
    settle_.stop();
    pending_ = false;
    if (running_) {
        running_->Cancel.store(true);
        running_->Worker.join();
        running_.reset();
    }
}

Raster TreatmentPreview::End(const DensityParameters* confirmed)
{
    following_ = false;
    StopRunning();
    if (before_) {
        window_.ReplaceBitmap(*before_);
        window_.setWindowTitle(beforeCaption_);
        before_.reset();
    }
    Raster kept;
    if (confirmed && shownParams_ && SameValues(*shownParams_, *confirmed))
        kept = std::move(shown_);
    shown_ = Raster();
    shownParams_.reset();
    return kept;
}
