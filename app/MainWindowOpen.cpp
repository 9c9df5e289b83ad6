/*
 * Turns a path chosen under one of the dialog's filters into an OpenedRaster, or into a message
 * and a false return. ReadRawImage, ReadBitmap and ReadOtherRaster each fill an OpenRequest and
 * call OpenRaster; when the size or the band is missing, the first and the last get it from a
 * dialog and call OpenRaster again with the completed request. Two members carry results beside
 * the return value: chooseAgain_ from ReadRawImage and chosenBand_ from ReadOtherRaster. The size
 * and band dialogs run under the arrow cursor, and the hourglass comes back after them because
 * reading goes on.
 */
#include "app/MainWindow.h"

#include <algorithm>

// The readers behind the open dialog's filters, through OpenRaster: each asks
// what the opener needs and says why a file is refused.

#include <vector>

#include <QDialog>
#include <QInputDialog>

#include "app/ImageSize.h"
#include "app/MainWindowParts.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Screen.h"
#include "raster/BmpFiles.h"
#include "raster/FileNames.h"
#include "raster/ForeignRaster.h"
#include "raster/OpenRaster.h"
#include "raster/RawImage.h"

void TMainForm::TellNoMemory(const std::string& path, int32_t lines, int32_t columns)
{
    // Both values go into one arg call, which fills the places in a single pass: a path that
    // itself contains "%1" stays as it is.
    Tell(QStringLiteral("There is not enough memory for an image of %1.\n\nThe image %2 was not opened. "
                        "Close other programs, or open a smaller image.")
             .arg(SizeInWords(lines, columns), MessagePath(path)),
         kCaution);
}

// True means that the message has been shown and the raw reading must stop; false leaves the
// caller to go on and ask for a size.
bool TMainForm::OtherRasterHint(const std::string& path)
{
    // A bitmap chosen under this filter is read as raw samples, as it always was.
    ForeignHeader header;
    const QStringList filters = FileDialog::Labels(OpenPictureDialog.Filter);
    // The header is looked at only once it has been read, and the count of labels protects
    // filters[2] below.
    if (!ReadForeignHeader(path, header) || header.Driver == "BMP" || filters.size() < 3)
        return false;
    Tell(QStringLiteral("The file %1 is not a raw image but an image of the format %2, which the filter \"%3\" "
                        "opens with its size.\n\nChoose it with that filter.")
             .arg(MessagePath(path), QString::fromStdString(header.DriverName), filters[2]),
         kCaution);
    return true;
}

// The first OpenRaster call may find a usable size by itself; only NeedsSize leads to the dialog
// and a second call. Both ways meet at the Opened test, and the switch after it words the refusals
// of either call.
bool TMainForm::ReadRawImage(const std::string& path, OpenedRaster& opened)
{
    // The descriptor sits beside the image under the same base name: scan.raw goes with scan.txt.
    const std::string descriptor = ChangeFileExt(path, ".txt");
    const QString shownPath = MessagePath(path);
    const QString shownDescriptor = MessagePath(descriptor);
    const auto refuse = [&](const QString& text) {
        Tell(text, kCaution);
        return false;
    };
    // SizeServed is called here for its reason only; its result is ignored because the size has
    // already been refused.
    const auto unusableSize = [&](const QString& source, int32_t lines, int32_t columns) {
        std::string why;
        SizeServed(lines, columns, &why);
        return refuse(QStringLiteral("%1 gives %2: %3.\n\nThe image %4 was not opened. Open it again with its "
                                     "right size.")
                          .arg(source, SizeInWords(lines, columns), QString::fromStdString(why), shownPath));
    };
    OpenRequest request;
    request.Path = path;
    request.Kind = RasterKind::Raw;
    // A size that does not come from the dialog passes the same test as one typed below.
    request.CheckSize = SizeServed;
    opened = OpenRaster(request);
    // The hint is tried only when the size is missing, so a file that opens with its descriptor is
    // never sent to another filter. The flag is assigned on every call, so no earlier answer
    // lingers.
    chooseAgain_ = opened.Status == OpenStatus::NeedsSize && OtherRasterHint(path);
    if (chooseAgain_)
        return false;
    if (opened.Status == OpenStatus::NeedsSize) {
        // The dialog starts from the counts the main window holds at this moment.
        ImageSizeForm->LineCount = LineCount;
        ImageSizeForm->ColumnCount = ColumnCount;
        Screen::SetCursor(Screen::crArrow);
        ImageSizeForm->exec();  // OK and the close box alike keep the counts
        Screen::SetCursor(Screen::crHourGlass);
        const int32_t lines = ImageSizeForm->LineCount;
        const int32_t columns = ImageSizeForm->ColumnCount;
        // Tested before the descriptor is written, so that an unusable size is not kept for the
        // next opening.
        if (!SizeServed(lines, columns))
            return unusableSize(QStringLiteral("The size typed"), lines, columns);
        // Written before the pixels are read: the size typed is kept even when they cannot be.
        std::string unwritten;
        // Nothing is written when the link test fails. Either failure leaves its reason in
        // `unwritten`, and neither stops the opening.
        if (!DescriptorLinkAllowed(path, descriptor, &unwritten) ||
            !WriteDescriptor(descriptor, lines, columns, &unwritten)) {
            Tell(QStringLiteral("The descriptor file %1 could not be written (%2).\n\n"
                                "The image opens with the size typed; you will be asked for it again "
                                "next time.")
                     .arg(shownDescriptor, QString::fromStdString(unwritten)),
                 kCaution);
            Screen::SetCursor(Screen::crHourGlass);
        }
        // Besides serving the second call, a set Size tells the switch below that the size was
        // typed and did not come from the descriptor.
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
        // TellNoMemory has its own wording and returns nothing, hence the separate return.
        TellNoMemory(path, opened.Lines, opened.Columns);
        return false;
    default:
        return refuse(QStringLiteral("The image %1 cannot be opened: %2.\n\n"
                                     "Check that the file exists and that you may read it, then open it again.")
                          .arg(shownPath, QString::fromStdString(opened.Reason)));
    }
}

// The caller must go by the return value: a bitmap refused by the RbvBitmap test leaves `opened`
// with the status Opened.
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
    // Unlike in OtherRasterHint, the driver is not compared with "BMP": any file whose header can
    // be read gets the third filter's advice.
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

bool TMainForm::ReadOtherRaster(const std::string& path, OpenedRaster& opened)
{
    // Works on `opened` by reference, so it judges the header left by the latest OpenRaster call.
    const auto refuse = [&](const std::string& why) {
        // The batch tool's density reads 16-bit maps; these windows show and analyse 8-bit images.
        const std::vector<ForeignBand>& bands = opened.Header.Bands;
        // Both conditions are needed: a file with a 16-bit band and another band that can be
        // analysed gets the general advice.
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
        request.Band = AskBand(opened.Header, &why);
        // Band 0 stands for no band. An empty reason means the dialog was cancelled, which needs
        // no message; otherwise no band could be offered and the reason is shown.
        if (request.Band == 0)
            return why.empty() ? false : refuse(why);
        opened = OpenRaster(request);
    }
    if (opened.Status != OpenStatus::Opened)
        return refuse(opened.Reason);
    // Reached only on success, so a refused or cancelled opening keeps the previous band. When no
    // band was asked for, the request's initial value is stored.
    chosenBand_ = request.Band;
    return true;
}

// Returns a band number counted from 1, or 0 when none is chosen; `why` is passed on for a reason
// only when there is nothing to choose from.
int32_t TMainForm::AskBand(const ForeignHeader& header, std::string* why)
{
    const std::vector<int32_t> bands = AnalysableBands(header);
    QStringList items;
    for (const int32_t k : bands) {
        // Band numbers start at 1 and the vector at 0: band 3 is Bands[2]. Items are added in the
        // order of `bands`, which the lookup at the end relies on.
        const std::string& colour = header.Bands[static_cast<std::size_t>(k - 1)].Colour;
        items << (colour == "Undefined" ? QStringLiteral("Band %1").arg(k)
                                        : QStringLiteral("Band %1 (%2)").arg(k).arg(QString::fromStdString(colour)));
    }
    if (bands.empty()) {
        // Called for the reason it gives about the first band; the result is not used.
        BandAnalysable(header, 1, why);
        return 0;
    }
    QInputDialog dialog(this);
    dialog.setObjectName("BandDialog");
    dialog.setWindowTitle(QStringLiteral(" Band"));
    // This counts every band of the file, so it can be larger than the number of items in the
    // list.
    dialog.setLabelText(QStringLiteral("The image has %1 bands. Choose the one to analyse:").arg(header.Bands.size()));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    Screen::SetCursor(Screen::crArrow);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    Screen::SetCursor(Screen::crHourGlass);
    // The position in the list is not the band number: with bands 1 and 3 offered, "Band 3" is
    // item 1, and bands[1] gives 3. A text that is not found gives -1, which returns 0 like a
    // cancel.
    const qsizetype index = items.indexOf(dialog.textValue());
    return chosen && index >= 0 ? bands[static_cast<std::size_t>(index)] : 0;
}
