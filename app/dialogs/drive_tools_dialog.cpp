/*
 * Runs actions on the optical drive selected in a list and lists the drives again after an action
 * that did not throw. A click goes through the handler set up in Act, which lets one operation run
 * at a time; tray moves go on through Safe to a worker thread, while copy and erase are called
 * directly. Load fetches the drives in the background and restores the selection, and ShowMedia2
 * describes the selected drive. The buttons depend on two shared states, a running action and a
 * pending listing, so UpdateActions must follow each change of either.
 */
#include "drive_tools_dialog.h"

#include "app/icons.h"
#include "app/theme.h"
#include "app/ui/flow_layout.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/fmt.h"
#include "background_task.h"
#include "choice_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace Quorvantilexis {
namespace {

const QString kBullet = QStringLiteral("  \u2022  ");

// The default tray operation. It is run on a worker thread through Safe, so it must not touch
// widgets.
void EngineTray(const QString& device, bool close) {
    Core::IsoCore::Check(qvx_eject(Core::Native::Text(device), close ? 1 : 0));
}

}  // namespace

DriveToolsDialog::DriveToolsDialog(DriveToolActions actions, DriveLister lister)
    : DialogBase(L::T("Optical drive tools", "Công cụ ổ đĩa quang"), 560),
      operations_(std::move(actions)),
      lister_(lister ? std::move(lister) : DriveLister(&Core::IsoCore::OpticalDrives)),
      drives_(DeviceCombo()),
      media_(MediaLabel()) {
    // Filled in before a click can reach the tray buttons, whose handlers read operations_.Tray at
    // the time of the click.
    if (!operations_.Tray) operations_.Tray = &EngineTray;

    // The panel needs its layout before the first Act call, because Act adds its button to
    // panel->layout().
    auto* panel = new QWidget;
    // The buttons' right and bottom margins of 8 come from the layout.
    new Ui::FlowLayout(Qt::AlignLeft, QMargins(0, 0, 8, 8), panel);
    Act(Icons::Download, L::T("Copy disc to ISO...", "Sao đĩa ra tệp ISO..."),
        [this](const QString& device) { operations_.CopyDisc(this, device); }, {}, panel);
    Act(Icons::Eject, L::T("Eject", "Đẩy đĩa"),
        [this](const QString& device) { Safe([this, device] { operations_.Tray(device, false); }); }, {}, panel);
    Act(Icons::Disc, L::T("Close tray", "Đóng khay"),
        [this](const QString& device) { Safe([this, device] { operations_.Tray(device, true); }); }, {}, panel);
    Act(Icons::Eraser, L::T("Quick erase", "Xoá nhanh"),
        [this](const QString& device) { operations_.Erase(this, device, false); }, QStringLiteral("danger"), panel);
    Act(Icons::Eraser, L::T("Full erase", "Xoá toàn bộ"),
        [this](const QString& device) { operations_.Erase(this, device, true); }, QStringLiteral("danger"), panel);

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Drive", "Ổ đĩa"), RefreshRow(drives_.Combo(), [this] { Load(); }, &refresh_)));
    stack->addWidget(Card(media_));
    stack->addWidget(panel);
    Compose(windowTitle(), {}, body);
    AddButton(L::T("Close", "Đóng"), QStringLiteral("accent"), [this] { CloseWithoutResult(); });
    connect(drives_.Combo(), &QComboBox::currentIndexChanged, this, Ui::Guarded([this] { ShowMedia2(); }));
    // Put off until the dialog is shown, when the buttons and the media label that Load updates
    // exist.
    OnFirstShow(this, [this] { Load(); });
}


// Builds one button and wires it to its operation. The order of the calls is the order of
// actions_, which ActionButtons promises to its callers.
void DriveToolsDialog::Act(const char* icon, const QString& caption,
                           std::function<void(const QString& device)> operation, const QString& styleClass,
                           QWidget* panel) {
    auto* button = new QPushButton;
    // Keeps Enter in the dialog from pressing an action such as an erase.
    button->setAutoDefault(false);
    button->setFixedHeight(36);
    if (!styleClass.isEmpty()) AppTheme::SetButtonClass(button, styleClass);
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(14, 0, 14, 0);
    content->setSpacing(8);
    content->addWidget(AppTheme::Icon(QString::fromLatin1(icon), 15));
    auto* text = new QLabel(caption);
    text->setTextFormat(Qt::PlainText);
    // Without this the label would take the mouse clicks meant for the button beneath it.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(text);
    // The caption sits in a child label and the button has no text of its own, so screen readers
    // get the name from here.
    button->setAccessibleName(caption);
    // The label inside gives no size of its own to the button.
    button->setMinimumWidth(content->sizeHint().width());
    panel->layout()->addWidget(button);
    actions_.push_back(button);

    connect(button, &QPushButton::clicked, this, Ui::Guarded([this, operation = std::move(operation)] {
                const Drive* drive = drives_.Selected();
                if (!drive || acting_) return;
                // Copied out, since a new listing can replace the item drive points to while the
                // operation still uses the device.
                const QString device = drive->Device;
                // One action at a time: a second one would start over the first's windows.
                acting_ = true;
                UpdateActions();
                // Clears the flag on every way out, including the returns in the handlers below.
                // It also runs after Load has started a listing, so the buttons then stay disabled
                // until that listing is applied.
                const auto done = qScopeGuard([this] {
                    acting_ = false;
                    UpdateActions();
                });
                try {
                    operation(device);
                } catch (const Core::CoreException& e) {
                    // A cancelled operation is no error: no message is shown and the list stays as
                    // it is.
                    if (e.Cancelled()) return;
                    ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), e.Message());
                    return;
                } catch (...) {
                    ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), MessageOf(std::current_exception()));
                    return;
                }
                // Also reached after a failed eject or close, because Safe has already shown that
                // failure and returned normally.
                Load();
            }));
}

void DriveToolsDialog::UpdateActions() {
    const bool enabled = !acting_ && !drives_.Loading().Loading();
    for (QPushButton* button : actions_) button->setEnabled(enabled);
}

void DriveToolsDialog::Safe(const std::function<void()>& action) {
    try {
        BackgroundTask::Run(this, action);
    } catch (...) {
        ChoiceDialog::ShowInfoAsync(this, L::T("Error", "Lỗi"), MessageOf(std::current_exception()));
    }
}

void DriveToolsDialog::Load() {
    drives_.Loading().Start(lister_, [this](ListLoading<Drive>::Outcome outcome) {
        // The finished listing is taken out of the running ones before this callback, so Loading()
        // is false here and the buttons come back unless an action is still running.
        UpdateActions();
        if (outcome.error) {
            // Nothing of an older list stays to act on.
            drives_.Show({}, -1);
            media_->setText(*outcome.error);
            return;
        }
        // The drive chosen before, by its device, never by its place.
        const Drive* before = drives_.Selected();
        // Taken before Show replaces the items that before points into.
        const QString device = before ? before->Device : QString();
        int select = -1;
        if (!outcome.items.empty()) {
            // The first drive is the fallback when the old device is gone. If B was selected in A,
            // B and the new list is B, C, select is 0; if the new list is A, C, it is 0 as well,
            // now meaning A.
            select = 0;
            for (std::size_t i = 0; i < outcome.items.size(); ++i)
                if (!device.isEmpty() && outcome.items[i].Device == device) select = static_cast<int>(i);
        }
        // Must be read before the move on the next line, which leaves outcome.items unspecified.
        const bool none = outcome.items.empty();
        drives_.Show(std::move(outcome.items), select);
        if (none) media_->setText(L::T("No optical drive found.", "Không tìm thấy ổ đĩa quang."));
        // Called directly because the index may be the same as before, with no change signalled,
        // although the disc differs. With no drive it returns at once and the text set above
        // stays.
        ShowMedia2();
    });
    // Start has just registered the listing, so this disables the buttons until it is applied.
    UpdateActions();
}

void DriveToolsDialog::ShowMedia2() {
    const Drive* drive = drives_.Selected();
    if (!drive) return;
    // An empty writer shows two parts, "Writer" and the media type; one holding a rewritable disc
    // shows four, with the capacity and "rewritable" added.
    QString text = (drive->CanWrite ? L::T("Writer", "Ổ ghi") : L::T("Read-only", "Chỉ đọc")) + kBullet +
                   drive->MediaType;
    if (drive->HasMedia) {
        text += kBullet + Ui::Fmt::Size(drive->Capacity);
        if (drive->Rewritable) text += kBullet + L::T("rewritable", "ghi lại được");
    }
    media_->setText(text);
}

}  // namespace Quorvantilexis
