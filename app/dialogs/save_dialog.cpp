/*
 * Collects an output path and a choice of file systems and hands both back as one SaveOptions.
 * Ticking or clearing an optional box runs UpdateEstimate again with the flags from Fs, and Accept
 * puts the same flags into the result, so the size shown belongs to the choice returned. Accept
 * sends the typed text through TargetOf and either closes with the full target or stays open with
 * a message. ShowFor then unpacks the closing value for the caller.
 */
#include "save_dialog.h"

#include "app/core/iso_project.h"
#include "app/theme.h"
#include "app/ui/file_places.h"
#include "app/ui/fmt.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "wrap_button.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>

namespace Quorvantilexis {

SaveDialog::SaveDialog(const Core::IsoProject& project, const QString& suggestedPath)
    : DialogBase(L::T("Save image as ISO", "Lưu ảnh dạng ISO"), 560),
      project_(project),
      // A name typed without a folder goes where the suggestion pointed.
      baseFolder_(suggestedPath.isEmpty() ? Ui::DesktopFolder() : Ui::FolderOf(suggestedPath)),
      path_(new QLineEdit(suggestedPath)),
      iso_(new QCheckBox(QStringLiteral("ISO 9660 (level 2)"))),
      joliet_(new QCheckBox),
      udf_(new QCheckBox),
      estimate_(new QLabel) {
    path_->setFixedHeight(34);
    // ISO 9660 is ticked and locked because Fs sets its bit without looking at this box; the box
    // only shows the user a fixed part of the image.
    iso_->setChecked(true);
    iso_->setEnabled(false);
    joliet_->setChecked(true);
    udf_->setChecked(true);
    estimate_->setTextFormat(Qt::PlainText);
    estimate_->setWordWrap(true);
    Ui::SetFontPx(estimate_, 12);
    AppTheme::Res(estimate_, AppTheme::Role::Foreground, QStringLiteral("SubText"));

    auto* systems = new QWidget;
    auto* systemStack = new QVBoxLayout(systems);
    systemStack->setContentsMargins(0, 0, 0, 0);
    systemStack->setSpacing(4);
    systemStack->addWidget(iso_);
    systemStack->addWidget(WrapButton(
        joliet_, L::T("Joliet (long Unicode names for Windows)", "Joliet (tên dài Unicode cho Windows)")));
    systemStack->addWidget(WrapButton(udf_, L::T("UDF 1.02 (files > 4 GB, best compatibility with Windows setup)",
                                                 "UDF 1.02 (tệp > 4 GB, tương thích tốt nhất với bộ cài Windows)")));

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Output file", "Tệp đầu ra"), Browse(path_, [this] { return PickPath(); })));
    stack->addWidget(Field(L::T("File systems", "Hệ thống tệp"), systems));
    stack->addWidget(estimate_);
    Compose(windowTitle(),
            L::T("The image keeps the boot information (El Torito BIOS / UEFI) of the project.",
                 "Ảnh giữ nguyên thông tin khởi động (El Torito BIOS / UEFI) của dự án."),
            body);

    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    AddButton(L::T("Save", "Lưu"), QStringLiteral("accent"), [this] { Accept(); });

    // The first estimate is asked for directly: the boxes were ticked before their signals were
    // connected, so no toggle has filled the line yet.
    UpdateEstimate();
    connect(joliet_, &QCheckBox::toggled, this, Ui::Guarded([this](bool) { UpdateEstimate(); }));
    connect(udf_, &QCheckBox::toggled, this, Ui::Guarded([this](bool) { UpdateEstimate(); }));
}

std::optional<SaveOptions> SaveDialog::ShowFor(QWidget* owner) {
    const std::any result = ShowDialog(owner);
    // The pointer form of any_cast gives null instead of throwing when the value is empty or of
    // another type, so closing without a result ends in nullopt. Accept must therefore close with
    // exactly a SaveOptions.
    if (const auto* options = std::any_cast<SaveOptions>(&result)) return *options;
    return std::nullopt;
}

// The flags are combined bit by bit: Joliet alone gives 3 (1 + 2), UDF alone 1 | 4 = 5, both 3 | 4
// = 7, neither 1.
int32_t SaveDialog::Fs() const { return (joliet_->isChecked() ? 3 : 1) | (udf_->isChecked() ? 4 : 0); }

void SaveDialog::UpdateEstimate() {
    QString text;
    // A failed estimate becomes the text of the line, so the user can still change the boxes. The
    // constructor calls this too, where an escaping exception would end the construction.
    try {
        text = L::T("Estimated image size: ", "Kích thước ảnh dự kiến: ") + Ui::Fmt::Size(project_.Estimate(Fs()));
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    }
    estimate_->setText(text);
}

std::optional<QString> SaveDialog::PickPath() {
    return Ui::Pickers::SaveFile(this, L::T("Save ISO image", "Lưu ảnh ISO"), path_->text(), QStringLiteral("iso"),
                                 Ui::Pickers::IsoOnly());
}

QString SaveDialog::TargetOf(const QString& typed, const QString& folder) {
    QString path = typed.trimmed();
    // Blank text has to leave before the extension is added; otherwise it would become ".iso" and
    // Accept would take it for a real target.
    if (path.isEmpty()) return {};
    // "disk" becomes "disk.iso" and "disk.IMG" stays as typed, while "disk.bin" becomes
    // "disk.bin.iso": another extension is kept as part of the name, not replaced.
    if (path.size() < 4 || !(path.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive) ||
                             path.endsWith(QLatin1String(".img"), Qt::CaseInsensitive)))
        path += QLatin1String(".iso");
    return Ui::ResolveAgainst(path, folder);
}

void SaveDialog::Accept() {
    const QString target = TargetOf(path_->text(), baseFolder_);
    if (target.isEmpty()) {
        Missing(L::T("Please choose an output file path.", "Vui lòng chọn đường dẫn tệp đầu ra."), path_);
        return;
    }
    CloseWith(SaveOptions{target, Fs()});
}

}  // namespace Quorvantilexis
