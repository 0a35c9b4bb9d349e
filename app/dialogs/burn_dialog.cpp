/*
 * Collects everything one disc burn needs and hands it back as a BurnRequest; no burning happens
 * here. The constructor builds the controls, and the first showing starts LoadDrives, which runs
 * the lister and fills the drive list from its callback. ShowMedia then describes the selected
 * drive, after each listing and each change of selection. Accept checks the drive and the image in
 * turn, and only when both pass copies the choices into the request and closes with it.
 */
#include "burn_dialog.h"

#include "app/ui/fmt.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <array>

namespace Quorvantilexis {
namespace {

// Entry i belongs to entry i of the speed box filled in the constructor: 0 is the maximum, then
// 1x, 2x, 4x, 8x and 16x in kB/s. Both lists must change together.
constexpr std::array<int32_t, 6> kCdSpeeds{0, 150, 300, 600, 1200, 2400};
// One DVD "x" in kB/s; BD media are counted in it too.
constexpr int32_t kDvdUnit = 1385;
constexpr int32_t kCdUnit = 150;

const QString kBullet = QStringLiteral("  \u2022  ");

QCheckBox* CheckedBox() {
    auto* box = new QCheckBox;
    box->setChecked(true);
    return box;
}

}  // namespace

BurnDialog::BurnDialog(const std::optional<QString>& imagePath, bool readOnly, DriveLister lister)
    : DialogBase(L::T("Burn image to disc", "Ghi ảnh ra đĩa CD/DVD/BD"), 580),
      lister_(lister ? std::move(lister) : DriveLister(&Core::IsoCore::OpticalDrives)),
      image_(new QLineEdit(imagePath.value_or(QString()))),
      drives_(DeviceCombo()),
      speed_(DeviceCombo()),
      media_(MediaLabel()),
      verify_(CheckedBox()),
      eject_(CheckedBox()),
      finalize_(CheckedBox()) {
    image_->setFixedHeight(34);
    image_->setReadOnly(readOnly);
    QWidget* imageControl = image_;
    if (!readOnly) {
        // Only an editable path gets the browse button, whose picker would otherwise change the
        // text of a read-only box.
        imageControl = Browse(image_, [this] {
            return Ui::Pickers::OpenFile(this, L::T("Choose image", "Chọn ảnh"), Ui::Pickers::Images());
        });
    }
    speed_->addItems({L::T("Maximum", "Tối đa"), "1x", "2x", "4x", "8x", "16x"});
    speed_->setCurrentIndex(0);

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Image file", "Tệp ảnh"), imageControl));
    stack->addWidget(Field(L::T("Writer drive", "Ổ ghi"), RefreshRow(drives_.Combo(), [this] { LoadDrives(); }, &refresh_)));
    stack->addWidget(Card(media_));
    stack->addWidget(Field(L::T("Write speed", "Tốc độ ghi"), speed_));
    stack->addWidget(OptionRow(verify_, L::T("Verify the disc after burning", "Kiểm tra đĩa sau khi ghi")));
    stack->addWidget(OptionRow(finalize_, L::T("Finalize (close) the disc", "Đóng đĩa (finalize)")));
    stack->addWidget(OptionRow(eject_, L::T("Eject when done", "Đẩy đĩa ra khi xong")));
    Compose(windowTitle(),
            L::T("Uses the built-in MMC writer: it talks to the drive directly (no other burning program needed).",
                 "Dùng bộ ghi MMC tích hợp: điều khiển ổ đĩa trực tiếp (không cần chương trình ghi đĩa khác)."),
            body);
    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    AddButton(L::T("Burn", "Ghi đĩa"), QStringLiteral("accent"), [this] { Accept(); });
    // DeviceChoice::Show blocks this signal while it fills the box, so it comes only for later
    // changes of selection; LoadDrives calls ShowMedia itself.
    connect(drives_.Combo(), &QComboBox::currentIndexChanged, this, Ui::Guarded([this] { ShowMedia(); }));
    OnFirstShow(this, [this] { LoadDrives(); });
}


int32_t BurnDialog::SpeedFor(int index, const QString& mediaType) {
    // An index outside the list is pulled to its nearest end: -1 gives the maximum, 9 gives the
    // 16x entry.
    const int32_t speed = kCdSpeeds[static_cast<std::size_t>(std::clamp<int>(index, 0, kCdSpeeds.size() - 1))];
    const bool dvdUnit = mediaType.contains(QLatin1String("DVD")) || mediaType.contains(QLatin1String("BD"));
    // Dividing first loses nothing, since each speed is a multiple of 150. 4x on a DVD is 600 /
    // 150 * 1385 = 5540, on a CD it stays 600. The maximum stays 0 on every medium.
    return dvdUnit && speed > 0 ? speed / kCdUnit * kDvdUnit : speed;
}

void BurnDialog::LoadDrives() {
    media_->setText(L::T("Detecting drives...", "Đang dò ổ đĩa..."));
    drives_.Loading().Start(lister_, [this](ListLoading<Drive>::Outcome outcome) {
        // A failed listing leaves the drives of the last one in place.
        if (outcome.error) {
            media_->setText(*outcome.error);
            return;
        }
        // The first drive that can write is preselected, or the first drive when none can: a
        // reader followed by two writers gives 1. An empty list gives -1.
        int select = -1;
        if (!outcome.items.empty()) {
            select = 0;
            for (std::size_t i = 0; i < outcome.items.size(); ++i) {
                if (outcome.items[i].CanWrite) {
                    select = static_cast<int>(i);
                    break;
                }
            }
        }
        // Has to be read before the items are moved into the choice on the next line.
        const bool none = outcome.items.empty();
        drives_.Show(std::move(outcome.items), select);
        if (none) media_->setText(L::T("No optical drive found.", "Không tìm thấy ổ đĩa quang."));
        // With an empty list nothing is selected and ShowMedia returns at once, so the "no drive"
        // text above stays on view.
        ShowMedia();
    });
}

void BurnDialog::ShowMedia() {
    const Drive* drive = drives_.Selected();
    if (!drive) return;
    QString text = (drive->CanWrite ? L::T("Writer", "Ổ ghi") : L::T("Read-only drive", "Ổ chỉ đọc")) + kBullet +
                   drive->MediaType;
    // Capacity and free space are added only with a disc in the drive; without one the line ends
    // at the media type.
    if (drive->HasMedia) {
        text += kBullet + L::T("capacity ", "dung lượng ") + Ui::Fmt::Size(drive->Capacity) + kBullet +
                L::T("free ", "trống ") + Ui::Fmt::Size(drive->Free);
    }
    media_->setText(text);
}

// The pointer leads into the list that the next listing replaces, so the request takes copies of
// what it needs.
void BurnDialog::Accept() {
    const Drive* drive = drives_.Selected();
    const QString path = image_->text().trimmed();
    if (!drive) return Missing(L::T("No optical writer drive is selected.", "Chưa chọn ổ đĩa quang."), nullptr);
    if (path.isEmpty())
        return Missing(L::T("Please choose an image file to burn.", "Vui lòng chọn tệp ảnh để ghi."), image_);
    // A folder is refused here too, as isFile holds only for an existing file.
    if (!QFileInfo(path).isFile()) return Refuse(ImageNotFoundTitle(), ImageNotFoundText(path), image_);
    BurnRequest request;
    request.ImagePath = path;
    request.Device = drive->Device;
    // A speed box with nothing selected (-1) counts as the maximum.
    request.Options.speed = SpeedFor(std::max(0, speed_->currentIndex()), drive->MediaType);
    request.Options.verify = verify_->checkState() == Qt::Checked ? 1 : 0;
    request.Options.eject = eject_->checkState() == Qt::Checked ? 1 : 0;
    request.Options.finalize = finalize_->checkState() == Qt::Checked ? 1 : 0;
    // Comes from the listing, not from a new look at the drive, so a disc changed since then
    // counts only after a refresh.
    request.DiscHoldsData = drive->HasMedia && !drive->Blank;
    CloseWith(request);
}

}  // namespace Quorvantilexis
