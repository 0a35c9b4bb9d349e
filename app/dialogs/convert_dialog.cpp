/*
 * Asks for a source image, an output format and an output path, and returns them as a
 * ConvertRequest with the paths resolved. Each change of the source or the format runs Suggest,
 * which writes a fitting path into the output box. Accept checks the source before the output,
 * because a relative output is resolved against the folder of the resolved source. ShowFor unpacks
 * the result for the caller.
 */
#include "convert_dialog.h"

#include "app/ui/file_places.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Quorvantilexis {

// baseFolder_ is fixed here, from the path given at opening or the desktop when there is none.
// Accept resolves a relative source against it, whatever has been typed or picked since.
ConvertDialog::ConvertDialog(const QString& sourcePath)
    : DialogBase(L::T("Convert image format", "Chuyển đổi định dạng ảnh"), 560),
      baseFolder_(sourcePath.isEmpty() ? Ui::DesktopFolder() : Ui::FolderOf(sourcePath)),
      source_(new QLineEdit(sourcePath)),
      format_(new QComboBox),
      output_(new QLineEdit) {
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* box : {static_cast<QWidget*>(source_), static_cast<QWidget*>(format_),
                         static_cast<QWidget*>(output_)})
        box->setFixedHeight(34);
    format_->addItem(L::T("ISO (standard, 2048 bytes/sector)", "ISO (chuẩn, 2048 byte/sector)"));
    // The position matters: Format() takes index 1 for BIN/CUE and every other index for ISO.
    format_->addItem(QStringLiteral("BIN / CUE (MODE1/2048)"));
    format_->setCurrentIndex(0);

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Source image (ISO, IMG, BIN/CUE, NRG, MDF/MDS, CCD)",
                                "Ảnh nguồn (ISO, IMG, BIN/CUE, NRG, MDF/MDS, CCD)"),
                           Browse(source_, [this] {
                               return Ui::Pickers::OpenFile(this, L::T("Choose image", "Chọn ảnh"),
                                                            Ui::Pickers::Images());
                           })));
    stack->addWidget(Field(L::T("Output format", "Định dạng đích"), format_));
    // The picker reads the output text and the format when the button is clicked, so it starts
    // from what the boxes hold at that moment.
    stack->addWidget(Field(L::T("Output file", "Tệp đích"), Browse(output_, [this] {
                               return Ui::Pickers::SaveFile(
                                   this, L::T("Save as", "Lưu thành"), output_->text(),
                                   Format() == 1 ? QStringLiteral("bin") : QStringLiteral("iso"),
                                   Ui::Pickers::Images());
                           })));
    Compose(windowTitle(), {}, body);

    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    AddButton(L::T("Convert", "Chuyển đổi"), QStringLiteral("accent"), [this] { Accept(); });

    // Fills the output for the path given at opening; the connections below act only on later
    // changes. Such a change replaces the output text, even one typed by hand.
    Suggest();
    connect(source_, &QLineEdit::textChanged, this, Ui::Guarded([this](const QString&) { Suggest(); }));
    connect(format_, &QComboBox::currentIndexChanged, this, Ui::Guarded([this](int) { Suggest(); }));
}

std::optional<ConvertRequest> ConvertDialog::ShowFor(QWidget* owner) {
    const std::any result = ShowDialog(owner);
    // The pointer form of any_cast gives null for a dialog closed without a result, which becomes
    // nullopt here.
    if (const auto* request = std::any_cast<ConvertRequest>(&result)) return *request;
    return std::nullopt;
}

// An index of -1 (nothing selected) also counts as ISO.
int32_t ConvertDialog::Format() const { return format_->currentIndex() == 1 ? 1 : 0; }

std::optional<QString> ConvertDialog::SuggestedOutput(const QString& source, int32_t format) {
    const QString path = source.trimmed();
    if (path.isEmpty()) return std::nullopt;
    const QString extension = format == 1 ? QStringLiteral(".bin") : QStringLiteral(".iso");
    const QString folder = Ui::FolderOf(path);
    // Only the last extension goes: "disc.v2.img" gives "disc.v2". Without a slash lastIndexOf is
    // -1, so mid(0) takes the whole text.
    const QString stem = QFileInfo(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).completeBaseName();
    QString base = stem;
    // The check for a trailing slash keeps a file in the root folder from getting a double one:
    // "/" and "disc" give "/disc".
    if (!folder.isEmpty()) base = folder.endsWith(QLatin1Char('/')) ? folder + stem : folder + QLatin1Char('/') + stem;
    const QString candidate = base + extension;
    // A BIN/CUE output writes its sheet beside the data file, so a sheet
    // converted to BIN/CUE would be suggested over itself and its own data
    // file, which the engine refuses.
    const bool overSource =
        Ui::SameFile(candidate, path) || (format == 1 && Ui::SameFile(base + QStringLiteral(".cue"), path));
    // "/a/disc.iso" to ISO becomes "/a/disc-converted.iso". "/a/disc.cue" to BIN becomes
    // "/a/disc-converted.bin", because its sheet would land on the source. "/a/disc.img" to ISO is
    // simply "/a/disc.iso".
    if (overSource) return base + QStringLiteral("-converted") + extension;
    return candidate;
}

void ConvertDialog::Suggest() {
    // Setting the output box starts no further round, since only the source and format boxes are
    // connected to Suggest.
    if (const std::optional<QString> output = SuggestedOutput(source_->text(), Format())) output_->setText(*output);
}

void ConvertDialog::Accept() {
    const QString typedSource = source_->text().trimmed();
    if (typedSource.isEmpty()) {
        Missing(L::T("Please choose a source image file.", "Vui lòng chọn tệp ảnh nguồn."), source_);
        return;
    }
    const QString source = Ui::ResolveAgainst(typedSource, baseFolder_);
    if (!QFileInfo(source).isFile()) {
        // The message shows the path as typed, not the resolved one, so the user recognises the
        // entry.
        Refuse(L::T("File not found", "Không tìm thấy tệp"),
               L::T("Source image file not found: %1", "Không tìm thấy tệp ảnh nguồn: %1").arg(typedSource), source_);
        return;
    }
    const QString typedOutput = output_->text().trimmed();
    if (typedOutput.isEmpty()) {
        Missing(L::T("Please choose an output file path.", "Vui lòng chọn đường dẫn tệp đích."), output_);
        return;
    }
    // A bare output name goes beside the source, where the suggestion puts it.
    CloseWith(ConvertRequest{source, Ui::ResolveAgainst(typedOutput, Ui::FolderOf(source)), Format()});
}

}  // namespace Quorvantilexis
