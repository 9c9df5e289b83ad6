#pragma once
#include "job/TreatmentRule.h"
#include "views/ImageFormBase.h"

// The window of the opened gray-tone image.
class TImageForm : public ImageFormBase {
    Q_OBJECT
public:
    using ImageFormBase::ImageFormBase;
    std::string Title;  // "  1.- " + path, set by the open command

protected:
    const std::string& ZoomTitle() const override { return doc_.ImageTitle; }
    bool NoDataAt(int64_t line, int64_t column) const override { return OriginalNoDataAt(doc_, line, column); }
};
