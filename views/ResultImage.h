#pragma once
#include "job/TreatmentRule.h"
#include "views/ImageFormBase.h"

// The window of the density image or the coloured density image.
class TResultImageForm : public ImageFormBase {
    Q_OBJECT
public:
    using ImageFormBase::ImageFormBase;

protected:
    const std::string& ZoomTitle() const override { return doc_.ResultTitle; }
    bool NoDataAt(int64_t line, int64_t column) const override { return ResultNoDataAt(doc_, line, column); }
};
