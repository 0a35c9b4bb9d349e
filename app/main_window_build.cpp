// The main window's construction: its state, the constructor, and the
// builders of every control. Filling them is main_window_view.cpp.
#include "main_window.h"

#include "app/core/iso_core.h"
#include "app/dialogs/progress_dialog.h"
#include "app/icons.h"
#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/flow_layout.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "file_list_model.h"
#include "file_row_delegate.h"
#include "folder_tree_model.h"
#include "label_box.h"
#include "log_store.h"

#include "qvx.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace Quorvantilexis {

namespace {

// fromLatin1 turns each byte into one character, so a path with UTF-8 letters in it would come out
// garbled.
QString Ic(const char* path) { return QString::fromLatin1(path); }

// The label has no parent yet; the layout it is added to hands it to a widget, which then owns it.
// An empty colourKey registers no theme colour, which leaves the colour to a style sheet or to the
// button around it.
QLabel* TextBlock(const QString& text, double px, int weight, const QString& colourKey) {
    auto* label = new QLabel(text);
    // By default QLabel guesses whether a text is markup. Forcing plain text shows characters such
    // as "<b>" as they are written.
    label->setTextFormat(Qt::PlainText);
    Ui::SetFontPx(label, px, weight);
    if (!colourKey.isEmpty()) AppTheme::Res(label, AppTheme::Role::Foreground, colourKey);
    return label;
}

// The counterpart of TextBlock for places where the text may be wider than its room, such as the
// breadcrumb, the status line and the button captions. The empty colour key means the same here.
Ui::ElidedLabel* ElidedBlock(const QString& text, double px, int weight, const QString& colourKey) {
    auto* label = new Ui::ElidedLabel(text);
    Ui::SetFontPx(label, px, weight);
    if (!colourKey.isEmpty()) AppTheme::Res(label, AppTheme::Role::Foreground, colourKey);
    return label;
}

// A frame whose border is only on the given sides, in the "Border" colour.
QFrame* Bordered(const QString& name, const QString& background, const QString& widths) {
    auto* frame = new QFrame;
    frame->setObjectName(name);
    // The "#name" selector keeps the border on this frame; a bare declaration would pass to the
    // widgets inside it. The widths go top, right, bottom, left, so "0px 1px 0px 0px" draws the
    // right edge alone.
    frame->setStyleSheet(QStringLiteral("#%1 { border-style: solid; border-width: %2; }").arg(name, widths));
    AppTheme::Res(frame, AppTheme::Role::Background, background);
    AppTheme::Res(frame, AppTheme::Role::BorderBrush, QStringLiteral("Border"));
    return frame;
}

// The toolbar's strip: as high as its buttons, and a scroll bar higher only
// while the buttons do not fit across.
class ToolbarScroll : public QScrollArea {
public:
    ToolbarScroll() {
        // The layout caches the size hint. A change of range is the moment the bar may appear or
        // go, so updateGeometry makes the layout ask for the hint again.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        const QScrollBar* bar = horizontalScrollBar();
        // A range with more than one position means the content is wider than the viewport. Seven
        // buttons of 36 with gaps of 4 need 7 * 36 + 6 * 4 = 276 pixels; in a viewport of 200 the
        // range is 0 to 76, and the bar's height is added to the hint.
        const bool scrolling = bar->maximum() > bar->minimum();
        return QSize(content.width(), content.height() + (scrolling ? bar->sizeHint().height() : 0));
    }
    // The width may go down to nothing, so the buttons never hold the window wide and the scroll
    // bar takes over instead. The height is not given up, or the buttons would be cut off.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
};

// The box shows its newest line for as long as the user has not scrolled
// back, also when its height changes with the window after the lines came;
// a plain text box keeps its top line there and would show the oldest ones.
void FollowNewestLine(QPlainTextEdit* box) {
    QScrollBar* bar = box->verticalScrollBar();
    // Both connections share this flag, and the shared pointer keeps it alive after the function
    // has returned. The box is the context of both, so they end, and the flag with them, when the
    // box is deleted.
    auto follows = std::make_shared<bool>(true);
    QObject::connect(bar, &QScrollBar::valueChanged, box,
                     [bar, follows](int value) { *follows = value >= bar->maximum(); });
    // A new line moves the maximum but not the value, so the flag still tells where the user was
    // before the line came. At 10 of 10 a growth to 11 moves the bar to 11; at 4 of 10 the flag is
    // false and the bar stays at 4.
    QObject::connect(bar, &QScrollBar::rangeChanged, box, [bar, follows](int, int maximum) {
        if (*follows) bar->setValue(maximum);
    });
    // The flag starts as true, so the bar has to start at its end to match it.
    bar->setValue(bar->maximum());
}

}  // namespace

QString MainWindow::Version() {
    QString version = QCoreApplication::applicationVersion();
    // Skipping empty parts turns an empty version into an empty list, which the fallback below
    // tests for; keeping them would give one empty part. The parts are not checked to be numbers.
    QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return QStringLiteral("1.0.0.0");
    while (parts.size() < 4) parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

const QIcon& MainWindow::AppIcon() {
    // Kept for the life of the process; a picture that does not load leaves
    // the window without an icon of its own.
    static const QIcon icon = [] {
        // An icon without any available size has no picture to show, so a plain empty QIcon is
        // returned in its place and callers can test it with isNull. The first call needs the
        // application object, as pictures cannot be loaded before it exists.
        QIcon loaded(QStringLiteral(":/logo.png"));
        return loaded.availableSizes().isEmpty() ? QIcon() : loaded;
    }();
    return icon;
}

// The order matters. The store, the models and the delegate come first because BuildUi attaches
// them to the views; the project comes before BuildUi because the first build loads from it; the
// switches of language and theme are connected last, when there is a layout to replace. What is
// created here with this as parent outlives every rebuild.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    log_ = new LogStore(std::chrono::milliseconds(60), this);
    connect(log_, &LogStore::Refresh, this, Ui::Guarded([this] { ShowLogLines(); }));
    // The first function looks up project_ at each call, so the model follows a replaced project
    // without being told, but it must not be called while there is none. The second reports
    // whether a progress dialog is running.
    treeModel_ = new FolderTreeModel([this](int32_t folder) { return ListSubfolders(*project_, folder); },
                                     [] { return ProgressDialog::RunningCount() > 0; }, this);
    listModel_ = new FileListModel(this);
    rowDelegate_ = new FileRowDelegate(this);

    setWindowIcon(AppIcon());
    resize(1200, 780);
    setMinimumSize(680, 440);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half of the spare room goes to the left and top. In an area of 1920 by 1040 at the
        // origin the window of 1200 by 780 lands at 360, 130. If the area is smaller than the
        // window the difference is negative, and the clamp to 0 keeps the top left corner on the
        // screen.
        move(area.x() + std::max(0, (area.width() - width()) / 2),
             area.y() + std::max(0, (area.height() - height()) / 2));
    }
    AppTheme::Res(this, AppTheme::Role::Background, QStringLiteral("Bg"));
    // The window takes the drops itself. The label box and the log box refuse theirs, so that a
    // file dropped over them still comes here.
    setAcceptDrops(true);

    // Straight from the engine's thread into the store, which is made for
    // it: a queued signal per line would flood the UI thread's queue.
    connect(
        &Core::IsoCore::instance(), &Core::IsoCore::LogLine, log_, [this](const QString& line) { AppendLog(line); },
        Qt::DirectConnection);

    // Done after the log connection above, so that lines the engine writes while it creates the
    // project already reach the store.
    project_.emplace(IsoProject::CreateNew());
    currentImagePath_.clear();
    BuildUi();
    UpdateTitle();

    // Queued: the switch is made by a button of the layout being rebuilt.
    connect(&L::instance(), &L::Changed, this, Ui::Guarded([this] { OnLookChanged(); }), Qt::QueuedConnection);
    connect(&AppTheme::instance(), &AppTheme::ThemeChanged, this, Ui::Guarded([this] { OnLookChanged(); }),
            Qt::QueuedConnection);
}

MainWindow::~MainWindow() {
    // The store stops hearing the engine before anything else goes.
    disconnect(&Core::IsoCore::instance(), nullptr, log_, nullptr);
    // Also when the program ends without the window being closed.
    RemoveTemporaryFiles();
    // Only the pointers and lists are emptied here. The widgets are children of the window and are
    // deleted later, by the base class, when the members of this class no longer exist.
    ClearControls();
}

// Forgets the controls of the current build without deleting any of them. root_ is left alone on
// purpose, since BuildUi still has to compare it with the content of the scroll area. The log
// store, the models and the delegate are not part of a build and stay too.
void MainWindow::ClearControls() {
    sideButtons_.clear();
    sectionHeaders_.clear();
    toolButtons_.clear();
    // Both flags speak about the splitter of the build that is ending, so the next one starts with
    // neither set.
    treeColumnSet_ = false;
    treeColumnNarrow_ = false;
    // Every reference goes before the old controls do: a control that loses
    // the focus while it is deleted must not reach a view function.
    sidebarBorder_ = dropOverlay_ = labelRow_ = informationRow_ = headerBorder_ = nullptr;
    capacityTrack_ = capacityFill_ = toolbar_ = pathBar_ = columnHeaderGrid_ = nullptr;
    fileListPanel_ = contentDock_ = logHeader_ = logBorder_ = nullptr;
    volumeLabelBox_ = nullptr;
    labelCaption_ = formatText_ = fileSystemText_ = countText_ = bootText_ = nullptr;
    sizeColumnHeader_ = dateColumnHeader_ = nullptr;
    capacityText_ = breadcrumbText_ = statusText_ = nullptr;
    informationLayout_ = nullptr;
    headerGrid_ = nullptr;
    headerStack_ = nullptr;
    toolbarLayout_ = nullptr;
    folderTree_ = nullptr;
    fileList_ = nullptr;
    splitGrid_ = nullptr;
    logBox_ = nullptr;
    themeButton_ = languageButton_ = copyLogButton_ = clearLogButton_ = nullptr;
    contextMenu_ = nullptr;
}

// Builds the whole layout, at the start and again for each switch of language or theme. The steps
// are tied to each other: save the view state, forget the old controls, build the new ones, swap
// the content, attach the models, apply the sizes, and then restore or load what is shown.
void MainWindow::BuildUi() {
    const bool rebuild = root_ != nullptr;
    // Has to run before ClearControls, which sets the views that the state is read from to null.
    const ViewState state = rebuild ? SaveViewState() : ViewState{};
    ClearControls();

    auto* root = new QWidget;
    AppTheme::Res(root, AppTheme::Role::Background, QStringLiteral("Bg"));
    auto* grid = new QHBoxLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(BuildSidebar());
    // The stretch gives the main part all the width that the sidebar leaves.
    grid->addWidget(BuildMain(), 1);

    // Above everything, but invisible and deaf until files are dragged in.
    auto* overlay = new QFrame(root);
    // The overlay is a child of root but not in its layout, as it has to cover both columns. No
    // layout sizes it, so PlaceOverlay is called once root is in the window. Being created after
    // the columns puts it on top of them.
    overlay->setObjectName(QStringLiteral("DropOverlay"));
    const QColor accent = AppTheme::AccentColor;
    const QColor wash = AppTheme::WithAlpha(accent, 48);
    // The fourth value of rgba is the alpha from 0 to 255, which is both what QColor::alpha
    // returns and what Qt style sheets read from a whole number.
    overlay->setStyleSheet(
        QStringLiteral("#DropOverlay { background-color: rgba(%1, %2, %3, %4); border: 3px solid %5; }")
            .arg(wash.red())
            .arg(wash.green())
            .arg(wash.blue())
            .arg(wash.alpha())
            .arg(accent.name()));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* hint = TextBlock(L::T(QStringLiteral("Drop files / folders to add them — or drop an image to open it"),
                                QStringLiteral("Thả tệp / thư mục để thêm vào ảnh — hoặc thả tệp ảnh để mở")),
                           18, 700, {});
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    // The colour is set here, which is why TextBlock got an empty colour key. The transparent
    // background lets the wash of the overlay show behind the text.
    hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(accent.name()));
    auto* overlayLayout = new QVBoxLayout(overlay);
    overlayLayout->setContentsMargins(24, 24, 24, 24);
    overlayLayout->addWidget(hint, 0, Qt::AlignCenter);
    overlay->hide();
    dropOverlay_ = overlay;

    // The old content goes with it. Screen fitting may have put the content
    // in a scroll area of its own; the new content goes in there instead.
    auto* fitted = qobject_cast<QScrollArea*>(centralWidget());
    // The scroll area is reused only if it holds the current root. On the first build root_ is
    // null and the content is simply set as the central widget.
    if (fitted && root_ && fitted->widget() == root_) {
        // QScrollArea deletes the old content at once, while setCentralWidget leaves that to the
        // event loop. In both cases the old controls are out of use from here on, and root is
        // owned by its new holder.
        fitted->setWidget(root);
    } else {
        setCentralWidget(root);
    }
    // Updated only after the swap, because the test above needs the old value.
    root_ = root;
    AttachModels();
    PlaceOverlay();

    // The builders leave many paddings and margins open and set others to starting values; this
    // fills in those for the present window size, so it has to come after all of them. 1200 by
    // 780, the constructor's size, stands in if the window has no size yet.
    ApplyResponsiveLayout(width() > 0 ? width() : 1200, height() > 0 ? height() : 780);
    ApplyFileColumns();

    // A rebuild puts back the selection, the expanded folders and the scroll position taken at the
    // top. The first build has nothing to put back and loads everything from the project.
    if (rebuild) {
        RestoreViewState(state);
    } else {
        RefreshAll();
    }
}

void MainWindow::AttachModels() {
    // Once the views sit in the window: a view moved into a layout with a
    // model of many rows would go over the rows at every move.
    folderTree_->setModel(treeModel_);
    // setModel gives the view a new selection model, so this connection cannot be made earlier. It
    // belongs to the view of this build and ends with it, so rebuilds do not pile up connections.
    connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Ui::Guarded([this](const QModelIndex&, const QModelIndex&) { OnTreeSelection(); }));
    // A view does not take ownership of its delegate, so the same one serves every build and is
    // deleted with the window.
    fileList_->setItemDelegate(rowDelegate_);
    fileList_->setModel(listModel_);
}

// The product line and the command buttons sit in a scroll area, while the theme and language
// buttons are placed below it and stay in view however low the window is.
QWidget* MainWindow::BuildSidebar() {
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("SidebarStack"));
    stack->setStyleSheet(QStringLiteral("#SidebarStack { background: transparent; }"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* product = new QWidget;
    auto* productLayout = new QHBoxLayout(product);
    productLayout->setContentsMargins(2, 0, 0, 6);
    productLayout->setSpacing(10);
    productLayout->addWidget(AppTheme::LogoMark(36), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    // Together with the stretch after the two lines, this centres them vertically beside the logo.
    names->addStretch();
    names->addWidget(ElidedBlock(QStringLiteral("Quorvantilexis"), 14.5, 700, QStringLiteral("Text")));
    const QString system = qvx_is_winpe() != 0 ? QStringLiteral("WinPE") : QStringLiteral("Linux");
    names->addWidget(ElidedBlock(QStringLiteral("v") + Version() + QStringLiteral("  \u2022  ") + system, 10.5, 400,
                                 QStringLiteral("SubText")));
    names->addStretch();
    productLayout->addLayout(names, 1);
    column->addWidget(product);

    column->addWidget(Section(L::T(QStringLiteral("IMAGE"), QStringLiteral("ẢNH ĐĨA"))));
    // The shortcut given here only appears in the tooltip. The key itself is mapped by KeyCommand,
    // so a change of key has to be made in both places. The empty braces stand for the style
    // class, which comes before the shortcut.
    column->addWidget(SideButton(Ic(Icons::NewImage), L::T(QStringLiteral("New image"), QStringLiteral("Tạo ảnh mới")),
                                 Command::NewImage, {}, QStringLiteral("Ctrl+N")));
    column->addWidget(SideButton(Ic(Icons::OpenFolder),
                                 L::T(QStringLiteral("Open image..."), QStringLiteral("Mở ảnh...")),
                                 Command::OpenImageDialog, {}, QStringLiteral("Ctrl+O")));
    column->addWidget(SideButton(Ic(Icons::Save), L::T(QStringLiteral("Save"), QStringLiteral("Lưu")), Command::Save,
                                 QStringLiteral("accent"), QStringLiteral("Ctrl+S")));
    column->addWidget(SideButton(Ic(Icons::SaveAs), L::T(QStringLiteral("Save as..."), QStringLiteral("Lưu thành...")),
                                 Command::SaveAs, {}, QStringLiteral("Ctrl+Shift+S")));
    column->addWidget(SideButton(Ic(Icons::Power),
                                 L::T(QStringLiteral("Boot options..."), QStringLiteral("Tuỳ chọn khởi động...")),
                                 Command::BootOptions, {}, QStringLiteral("Ctrl+B")));
    column->addWidget(SideButton(Ic(Icons::Exclamation),
                                 L::T(QStringLiteral("Image information"), QStringLiteral("Thông tin ảnh")),
                                 Command::ImageInfo, {}, QStringLiteral("F9")));
    column->addWidget(Section(L::T(QStringLiteral("BURN & USB"), QStringLiteral("GHI ĐĨA & USB"))));
    column->addWidget(SideButton(
        Ic(Icons::Flame), L::T(QStringLiteral("Burn to CD/DVD/BD..."), QStringLiteral("Ghi ra đĩa CD/DVD/BD...")),
        Command::Burn));
    column->addWidget(SideButton(Ic(Icons::Usb),
                                 L::T(QStringLiteral("Create bootable USB..."), QStringLiteral("Tạo USB khởi động...")),
                                 Command::Usb));
    column->addWidget(SideButton(
        Ic(Icons::Disc), L::T(QStringLiteral("Optical drive tools..."), QStringLiteral("Công cụ ổ đĩa quang...")),
        Command::DriveTools));
    column->addWidget(Section(L::T(QStringLiteral("TOOLS"), QStringLiteral("CÔNG CỤ"))));
    column->addWidget(SideButton(Ic(Icons::DiskDrive),
                                 L::T(QStringLiteral("Mount to virtual drive..."), QStringLiteral("Gắn vào ổ ảo...")),
                                 Command::Mount));
    column->addWidget(SideButton(
        Ic(Icons::SwapArrows),
        L::T(QStringLiteral("Convert image format..."), QStringLiteral("Chuyển đổi định dạng...")), Command::Convert));
    column->addWidget(SideButton(
        Ic(Icons::Folder), L::T(QStringLiteral("Make ISO from folder..."), QStringLiteral("Tạo ISO từ thư mục...")),
        Command::MakeFromFolder));
    column->addWidget(SideButton(
        Ic(Icons::Chip), L::T(QStringLiteral("Back up USB to image..."), QStringLiteral("Sao lưu USB ra ảnh...")),
        Command::BackupDisk));
    column->addWidget(SideButton(
        Ic(Icons::Hash), L::T(QStringLiteral("Checksum (MD5/SHA)..."), QStringLiteral("Mã kiểm tra (MD5/SHA)...")),
        Command::Checksum));
    // Takes the spare height, so that the buttons stay together at the top in a high window
    // instead of spreading out.
    column->addStretch();

    auto* scroll = new QScrollArea;
    // The colour of the bar is written into the style sheet as fixed text and does not follow the
    // theme by itself. It is right after a switch because the sidebar is then built again.
    scroll->setObjectName(QStringLiteral("SidebarScroll"));
    // A thin bar in the theme's colours over the sidebar's own background.
    scroll->setStyleSheet(
        QStringLiteral(
            "#SidebarScroll { background: transparent; border: none; }"
            "#SidebarScroll QScrollBar:vertical { width: 8px; background: transparent; margin: 0px; }"
            "#SidebarScroll QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
            "#SidebarScroll QScrollBar::add-line:vertical, #SidebarScroll QScrollBar::sub-line:vertical "
            "{ height: 0px; }"
            "#SidebarScroll QScrollBar::add-page:vertical, #SidebarScroll QScrollBar::sub-page:vertical "
            "{ background: transparent; }")
            .arg(AppTheme::Resource(QStringLiteral("Border")).name()));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the viewport. With the horizontal bar off, nothing could be
    // scrolled sideways, so the buttons have to shrink with it, which their Ignored width policy
    // allows.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without this the viewport would paint its own background over the sidebar's colour.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(stack);

    QFrame* border =
        Bordered(QStringLiteral("SidebarBorder"), QStringLiteral("Sidebar"), QStringLiteral("0px 1px 0px 0px"));
    auto* dock = new QVBoxLayout(border);
    dock->setSpacing(0);
    dock->addWidget(scroll, 1);
    dock->addWidget(BuildToggles());
    sidebarBorder_ = border;
    return border;
}

QWidget* MainWindow::BuildToggles() {
    auto* toggles = new QWidget;
    auto* row = new QHBoxLayout(toggles);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(4);
    const auto toggle = [&](const QString& icon, const QString& text) {
        auto* button = new QPushButton;
        button->setFixedHeight(32);
        // Ignored makes the layout disregard the width of the text. With equal stretch both
        // buttons then get the same width in either language.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 4px; }"));
        auto* content = new QHBoxLayout(button);
        content->setContentsMargins(4, 0, 4, 0);
        content->setSpacing(5);
        content->addStretch();
        content->addWidget(AppTheme::Icon(icon, 13), 0, Qt::AlignVCenter);
        auto* label = ElidedBlock(text, 11.5, 400, {});
        // The label keeps the width of its text while there is room, so that the stretches on both
        // sides can centre it with the icon. The minimum of 0 lets it shrink when there is not.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        content->addWidget(label, 0, Qt::AlignVCenter);
        content->addStretch();
        row->addWidget(button, 1);
        return button;
    };
    // The button names the theme in use, not the one a click leads to: in the dark theme it shows
    // the moon and "Dark". The language button works the same way.
    const bool dark = AppTheme::IsDark();
    themeButton_ =
        toggle(Ic(dark ? Icons::Moon : Icons::Sun), dark ? L::T(QStringLiteral("Dark"), QStringLiteral("Tối"))
                                                         : L::T(QStringLiteral("Light"), QStringLiteral("Sáng")));
    languageButton_ =
        toggle(Ic(Icons::Letters), L::Vietnamese() ? QStringLiteral("Tiếng Việt") : QStringLiteral("English"));
    // Straight to the switch: the change rebuilds the window.
    connect(themeButton_, &QPushButton::clicked, this, Ui::Guarded([] { AppTheme::SetIsDark(!AppTheme::IsDark()); }));
    connect(languageButton_, &QPushButton::clicked, this, Ui::Guarded([] { L::SetVietnamese(!L::Vietnamese()); }));
    return toggles;
}

QLabel* MainWindow::Section(const QString& heading) {
    QLabel* label = TextBlock(heading, 10.5, 700, QStringLiteral("SubText"));
    label->setContentsMargins(6, 12, 0, 6);
    // Kept in a list so that the responsive layout can reach all the headings; ClearControls
    // empties it before each build, so it never holds labels of an older one.
    sectionHeaders_.push_back(label);
    return label;
}

QPushButton* MainWindow::SideButton(const QString& iconPath, const QString& label, Command command,
                                    const QString& styleClass, const QString& shortcut) {
    auto* button = new QPushButton;
    // The width comes from the sidebar alone. With a normal policy the longest caption could force
    // the sidebar wider.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* content = new QHBoxLayout(button);
    content->setSpacing(0);
    QWidget* icon = AppTheme::Icon(iconPath, 15);
    content->addWidget(icon, 0, Qt::AlignVCenter);
    content->addSpacing(9);
    auto* text = ElidedBlock(label, 12.5, 400, {});
    content->addWidget(text, 1, Qt::AlignVCenter);
    if (!styleClass.isEmpty()) AppTheme::SetButtonClass(button, styleClass);
    // The caption may be cut short in a narrow sidebar, so the tooltip repeats it in full, with
    // the key behind it: "Save (Ctrl+S)".
    button->setToolTip(shortcut.isEmpty() ? label : label + QStringLiteral(" (") + shortcut + QStringLiteral(")"));
    // The button has no text of its own, since the caption is a child label. The property makes
    // the full caption available from the button itself.
    button->setProperty("sideLabel", label);
    // The command is captured by value, because the parameter is gone by the time the button is
    // clicked.
    connect(button, &QPushButton::clicked, this, Ui::Guarded([this, command] { Start(command); }));
    sideButtons_.push_back(button);
    return button;
}

QPushButton* MainWindow::ToolButton(const QString& iconPath, const QString& tooltip, Command command,
                                    const QString& styleClass) {
    auto* button = new QPushButton;
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(AppTheme::Icon(iconPath, 16), 0, Qt::AlignCenter);
    if (!styleClass.isEmpty()) AppTheme::SetButtonClass(button, styleClass);
    // The button shows only an icon, so the tooltip is the one place where its purpose and key can
    // be read.
    button->setToolTip(tooltip);
    connect(button, &QPushButton::clicked, this, Ui::Guarded([this, command] { Start(command); }));
    toolButtons_.push_back(button);
    return button;
}

QLabel* MainWindow::Info() {
    // The text starts empty and is filled by the view functions, which also do so after a rebuild.
    QLabel* label = TextBlock({}, 12, 400, QStringLiteral("SubText"));
    return label;
}

QLabel* MainWindow::ColHeader(const QString& text, Qt::Alignment alignment) {
    QLabel* label = TextBlock(text, 11, 700, QStringLiteral("SubText"));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QFrame* MainWindow::Panel(QWidget* child) {
    // The counter goes on over rebuilds: the first build makes Panel1 for the list and Panel2 for
    // the tree, the next one Panel3 and Panel4. With a name of its own, the rule of one panel
    // cannot match another. It has no lock, so panels are made on the UI thread only, like all
    // widgets.
    static int panels = 0;
    const QString name = QStringLiteral("Panel%1").arg(++panels);
    auto* panel = new QFrame;
    panel->setObjectName(name);
    panel->setStyleSheet(
        QStringLiteral("#%1 { border-style: solid; border-width: 1px; border-radius: 10px; }").arg(name));
    AppTheme::Res(panel, AppTheme::Role::Background, QStringLiteral("Surface"));
    AppTheme::Res(panel, AppTheme::Role::BorderBrush, QStringLiteral("Border"));
    auto* layout = new QVBoxLayout(panel);
    // The margins keep the child away from the rounded corners, which it would otherwise paint
    // over.
    layout->setContentsMargins(4, 8, 4, 8);
    layout->addWidget(child);
    return panel;
}

// Stacks the header, the content and the log pane. Only the content has a stretch, so it takes
// every change of height while the other two keep theirs.
QWidget* MainWindow::BuildMain() {
    auto* main = new QWidget;
    auto* dock = new QVBoxLayout(main);
    dock->setContentsMargins(0, 0, 0, 0);
    dock->setSpacing(0);
    dock->addWidget(BuildHeader());
    dock->addWidget(BuildContent(), 1);
    dock->addWidget(BuildLogPane());
    return main;
}

QWidget* MainWindow::BuildHeader() {
    auto* box = new LabelBox;
    // The same size as the defaults of labelBoxWidth and labelBoxHeight; the responsive layout may
    // change it once the build is complete.
    box->setFixedSize(230, 32);
    box->setToolTip(L::T(QStringLiteral("Volume label"), QStringLiteral("Nhãn đĩa")));
    // A dropped file belongs to the window, not in the label.
    box->setAcceptDrops(false);
    // Passes the events of the box through the window's eventFilter before the box handles them.
    box->installEventFilter(this);
    connect(box, &QLineEdit::returnPressed, this, Ui::Guarded([this] {
                ApplyLabel();
                // The list is made after the header, so the pointer is read when Enter is pressed
                // and not captured here. It is null while a rebuild is under way.
                if (fileList_) fileList_->setFocus();
            }));
    volumeLabelBox_ = box;

    auto* labelRow = new QWidget;
    auto* labelLayout = new QHBoxLayout(labelRow);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(8);
    labelLayout->addWidget(AppTheme::Icon(Ic(Icons::Tag), 15), 0, Qt::AlignVCenter);
    labelCaption_ = TextBlock(L::T(QStringLiteral("Label"), QStringLiteral("Nhãn")), 12, 600, QStringLiteral("Text"));
    labelLayout->addWidget(labelCaption_, 0, Qt::AlignVCenter);
    labelLayout->addWidget(box, 0, Qt::AlignVCenter);
    labelRow_ = labelRow;

    auto* infoRow = new QWidget;
    informationLayout_ = new Ui::FlowLayout(Qt::AlignLeft, QMargins(0, 0, 18, 0), infoRow);
    formatText_ = Info();
    fileSystemText_ = Info();
    countText_ = Info();
    bootText_ = Info();
    for (QLabel* text : {formatText_, fileSystemText_, countText_, bootText_}) informationLayout_->addWidget(text);
    informationRow_ = infoRow;

    auto* headerGridWidget = new QWidget;
    headerGrid_ = new QGridLayout(headerGridWidget);
    headerGrid_->setContentsMargins(0, 0, 0, 0);
    headerGrid_->setSpacing(0);
    // The second column takes all spare width, so the label keeps the size it needs and the
    // information texts get the rest. headerGrid_ is kept so that the layout code can arrange the
    // two parts again.
    headerGrid_->setColumnStretch(1, 1);
    headerGrid_->addWidget(labelRow, 0, 0, Qt::AlignVCenter);
    headerGrid_->addWidget(infoRow, 0, 1, Qt::AlignVCenter);
    infoRow->setContentsMargins(16, 0, 0, 0);

    auto* track = new QFrame;
    track->setObjectName(QStringLiteral("CapacityTrack"));
    track->setStyleSheet(QStringLiteral("#CapacityTrack { border-radius: 4px; }"));
    AppTheme::Res(track, AppTheme::Role::Background, QStringLiteral("Border"));
    track->setFixedHeight(8);
    auto* fill = new QFrame(track);
    fill->setObjectName(QStringLiteral("CapacityFill"));
    // The fill lies in the track without a layout, so its width has to be set by hand. It starts
    // at 0, which shows an empty bar until the capacity is known.
    fill->setGeometry(0, 0, 0, 8);
    // Lets the window see when the track is resized. The fill does not follow by itself and would
    // keep a width meant for the old track.
    track->installEventFilter(this);
    capacityTrack_ = track;
    capacityFill_ = fill;

    capacityText_ = ElidedBlock({}, 11, 400, QStringLiteral("SubText"));
    capacityText_->setContentsMargins(0, 2, 0, 0);

    QFrame* border =
        Bordered(QStringLiteral("HeaderBorder"), QStringLiteral("Surface"), QStringLiteral("0px 0px 1px 0px"));
    headerStack_ = new QVBoxLayout(border);
    headerStack_->setSpacing(8);
    headerStack_->addWidget(headerGridWidget);
    headerStack_->addWidget(track);
    headerStack_->addWidget(capacityText_);
    headerBorder_ = border;
    return border;
}

// Puts the path bar above a splitter that has the folder tree on the left and the list with its
// column headers on the right. The views get no model here; AttachModels adds it once everything
// sits in the window.
QWidget* MainWindow::BuildContent() {
    auto* content = new QWidget;
    auto* dock = new QVBoxLayout(content);
    dock->setSpacing(0);
    contentDock_ = content;

    auto* pathBar = new QWidget;
    auto* pathLayout = new QHBoxLayout(pathBar);
    pathLayout->setSpacing(0);
    pathLayout->addWidget(AppTheme::Icon(Ic(Icons::OpenFolder), 16, AppTheme::WarningColor), 0, Qt::AlignVCenter);
    breadcrumbText_ = ElidedBlock({}, 12.5, 600, QStringLiteral("Text"));
    breadcrumbText_->setContentsMargins(8, 0, 8, 0);
    // The breadcrumb takes the width that the toolbar leaves and is the part that gives way first,
    // by cutting its text short.
    pathLayout->addWidget(breadcrumbText_, 1, Qt::AlignVCenter);

    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setStyleSheet(QStringLiteral("#Toolbar { background: transparent; }"));
    toolbarLayout_ = new QHBoxLayout(toolbar);
    toolbarLayout_->setContentsMargins(0, 0, 0, 0);
    toolbarLayout_->setSpacing(4);
    toolbarLayout_->addWidget(ToolButton(
        Ic(Icons::ArrowUp), L::T(QStringLiteral("Up one level (Backspace)"), QStringLiteral("Lên một cấp (Backspace)")),
        Command::GoUp));
    toolbarLayout_->addWidget(ToolButton(
        Ic(Icons::AddFiles), L::T(QStringLiteral("Add files... (Insert)"), QStringLiteral("Thêm tệp... (Insert)")),
        Command::AddFiles));
    toolbarLayout_->addWidget(ToolButton(Ic(Icons::FolderPlus),
                                         L::T(QStringLiteral("Add folder..."), QStringLiteral("Thêm thư mục...")),
                                         Command::AddFolder));
    toolbarLayout_->addWidget(ToolButton(Ic(Icons::Folder),
                                         L::T(QStringLiteral("New folder (F7)"), QStringLiteral("Thư mục mới (F7)")),
                                         Command::NewFolder));
    toolbarLayout_->addWidget(ToolButton(
        Ic(Icons::Pencil), L::T(QStringLiteral("Rename (F2)"), QStringLiteral("Đổi tên (F2)")), Command::Rename));
    toolbarLayout_->addWidget(ToolButton(Ic(Icons::Bin),
                                         L::T(QStringLiteral("Delete (Del)"), QStringLiteral("Xoá (Del)")),
                                         Command::Delete, QStringLiteral("danger")));
    toolbarLayout_->addWidget(ToolButton(
        Ic(Icons::Download),
        L::T(QStringLiteral("Extract selected to... (Ctrl+E)"), QStringLiteral("Trích xuất mục chọn ra... (Ctrl+E)")),
        Command::Extract));
    toolbar_ = toolbar;
    auto* toolScroll = new ToolbarScroll;
    toolScroll->setObjectName(QStringLiteral("ToolbarScroll"));
    toolScroll->setStyleSheet(QStringLiteral("#ToolbarScroll { background: transparent; border: none; }"));
    toolScroll->setFrameShape(QFrame::NoFrame);
    // The toolbar fills the viewport but is not pressed below its minimum size; from that point on
    // the horizontal bar appears.
    toolScroll->setWidgetResizable(true);
    toolScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    toolScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolScroll->viewport()->setAutoFillBackground(false);
    toolScroll->setWidget(toolbar);
    // A Fixed height makes the layout use exactly what sizeHint returns, so the strip grows by the
    // height of the bar and shrinks again with it.
    toolScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pathLayout->addWidget(toolScroll, 0, Qt::AlignVCenter);
    pathBar_ = pathBar;
    dock->addWidget(pathBar);

    auto* tree = new QTreeView;
    tree->setObjectName(QStringLiteral("FolderTree"));
    tree->setStyleSheet(QStringLiteral("#FolderTree { background: transparent; border: none; }"));
    tree->setHeaderHidden(true);
    // The view measures one row and takes its height for all, which saves asking each row in a
    // large tree. It holds only while all rows are equally high.
    tree->setUniformRowHeights(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setIconSize(QSize(15, 15));
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // By default the last column is stretched to the view, and long names would be cut off. With
    // this off and the column sized to its contents, deep or long names make the horizontal bar
    // appear.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Ui::SetFontPx(tree, 12.5);
    folderTree_ = tree;

    auto* list = new QListView;
    list->setObjectName(QStringLiteral("FileList"));
    list->setStyleSheet(QStringLiteral("#FileList { background: transparent; border: none; }"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // As with the tree, one row is measured for all. This fits the compact rows too, since that
    // setting applies to the whole list and not to single rows.
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->installEventFilter(this);
    contextMenu_ = BuildContextMenu();
    // Makes the list the owner, so that the menu goes with the layout it belongs to. The flags
    // have to be passed along: setParent without them resets the window type, and the menu would
    // become a plain widget inside the list instead of a popup.
    contextMenu_->setParent(list, contextMenu_->windowFlags());
    // The position is in the coordinates of the viewport, as for every scroll area, so it is
    // mapped from there and not from the list itself. popup returns at once, so the handler does
    // not wait for a choice.
    connect(list, &QListView::customContextMenuRequested, this, Ui::Guarded([this](const QPoint& at) {
                if (fileList_ && contextMenu_) contextMenu_->popup(fileList_->viewport()->mapToGlobal(at));
            }));
    // The index is not passed on, as the command works on the selection.
    connect(list, &QListView::doubleClicked, this,
            Ui::Guarded([this](const QModelIndex&) { Start(Command::OpenSelected); }));
    fileList_ = list;

    auto* headers = new QWidget;
    auto* headerLayout = new QHBoxLayout(headers);
    headerLayout->setContentsMargins(12, 0, 12, 6);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(ColHeader(L::T(QStringLiteral("Name"), QStringLiteral("Tên")), Qt::AlignLeft), 1);
    // Unlike the name header, this one and the date header are kept, because ApplyFileColumns sets
    // them. The delegate draws the rows apart from these labels, so the widths have to be applied
    // to both or the columns do not line up.
    sizeColumnHeader_ = ColHeader(L::T(QStringLiteral("Size"), QStringLiteral("Kích thước")), Qt::AlignRight);
    headerLayout->addWidget(sizeColumnHeader_);
    dateColumnHeader_ = ColHeader(L::T(QStringLiteral("Modified"), QStringLiteral("Ngày sửa")), Qt::AlignRight);
    headerLayout->addWidget(dateColumnHeader_);
    columnHeaderGrid_ = headers;

    auto* listBox = new QWidget;
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(headers);
    listLayout->addWidget(list, 1);
    QFrame* listPanel = Panel(listBox);
    listPanel->setMinimumWidth(220);
    // The choice of columns depends on the width of this panel, which changes with the splitter as
    // well as with the window; the filter lets the window see both.
    listPanel->installEventFilter(this);
    fileListPanel_ = listPanel;

    QFrame* treePanel = Panel(tree);
    treePanel->setMinimumWidth(96);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("SplitGrid"));
    split->setStyleSheet(QStringLiteral("#SplitGrid::handle { background: transparent; }"));
    split->setHandleWidth(6);
    // Neither side can be dragged shut. With the minimum widths and the handle the splitter needs
    // at least 96 + 6 + 220 = 322 pixels.
    split->setChildrenCollapsible(false);
    split->addWidget(treePanel);
    split->addWidget(listPanel);
    split->setStretchFactor(0, 0);
    // When the window grows or shrinks, the list takes the difference and the tree keeps the width
    // it was given.
    split->setStretchFactor(1, 1);
    splitGrid_ = split;
    dock->addWidget(split, 1);
    return content;
}

QWidget* MainWindow::BuildLogPane() {
    const auto ghost = [this](const QString& text) {
        auto* button = new QPushButton(text);
        AppTheme::SetButtonClass(button, QStringLiteral("ghost"));
        button->setFixedHeight(24);
        Ui::SetFontPx(button, 11.5);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 8px; }"));
        return button;
    };
    copyLogButton_ = ghost(L::T(QStringLiteral("Copy"), QStringLiteral("Sao chép")));
    clearLogButton_ = ghost(L::T(QStringLiteral("Clear"), QStringLiteral("Xoá")));
    connect(copyLogButton_, &QPushButton::clicked, this, Ui::Guarded([this] {
                // The whole log is copied, whatever is selected or in view in the box.
                if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(LogText());
            }));
    connect(clearLogButton_, &QPushButton::clicked, this, Ui::Guarded([this] {
                // The store has to be emptied along with the box: it outlives the build, and the
                // next one would fill its box with the old lines again.
                log_->Clear();
                if (logBox_) logBox_->clear();
            }));

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 6);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(TextBlock(L::T(QStringLiteral("Activity log"), QStringLiteral("Nhật ký hoạt động")), 11.5,
                                      700, QStringLiteral("SubText")),
                            0, Qt::AlignVCenter);
    statusText_ = ElidedBlock({}, 12, 600, QStringLiteral("Text"));
    statusText_->setContentsMargins(10, 0, 8, 0);
    // The status text takes the room between the title and the buttons, so a long status is
    // shortened and the buttons stay at the right edge.
    headerLayout->addWidget(statusText_, 1, Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(copyLogButton_);
    buttons->addWidget(clearLogButton_);
    headerLayout->addLayout(buttons);
    logHeader_ = header;

    auto* box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The same limit as the store's, so the box drops its oldest lines instead of growing for as
    // long as the program runs. Without wrapping, each of these blocks is one row.
    box->setMaximumBlockCount(LogStore::kMaxLines);
    box->setAcceptDrops(false);
    box->setFixedHeight(92);
    QFont mono(QStringLiteral("Consolas"));
    // The first family that is installed is used. If none is, the style hint below asks for some
    // other font of fixed width.
    mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("Courier New"),
                      QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::Monospace);
    Ui::SetFontPx(mono, 11.5);
    box->setFont(mono);
    // After the text: setting it puts the box back at its first line.
    box->setPlainText(LogText());
    FollowNewestLine(box);
    // The box already holds the text of the log, so the count starts at what the store has taken
    // in so far. Starting from zero would treat those lines as still to be shown.
    logShown_ = log_->Appended();
    logBox_ = box;

    QFrame* border =
        Bordered(QStringLiteral("LogBorder"), QStringLiteral("Surface"), QStringLiteral("1px 0px 0px 0px"));
    auto* stack = new QVBoxLayout(border);
    stack->setSpacing(0);
    stack->addWidget(header);
    stack->addWidget(box);
    logBorder_ = border;
    return border;
}

// The menu is built without a parent, and BuildContent hands it to the file list right after. It
// is made anew with each build, which gives it the current language and icons in the current text
// colour.
QMenu* MainWindow::BuildContextMenu() {
    auto* menu = new QMenu;
    const auto item = [&](const char* icon, const QString& header, const QString& gesture, Command command) {
        // The gesture is shown beside the header only; the keys are the
        // window's and the list's own.
        QAction* action = menu->addAction(AppTheme::IconImage(Ic(icon), 14, AppTheme::Resource(QStringLiteral("Text"))),
                                          gesture.isEmpty() ? header : header + QLatin1Char('\t') + gesture);
        // The inner function outlives this one, so it takes the command by value; the outer one
        // may use references because it is called only here.
        connect(action, &QAction::triggered, this, Ui::Guarded([this, command] { Start(command); }));
    };
    // The keys named in these entries have to match KeyCommand and the tooltips of the toolbar, as
    // nothing here binds them.
    item(Icons::OpenFolder, L::T(QStringLiteral("Open"), QStringLiteral("Mở")), QStringLiteral("Enter"),
         Command::OpenSelected);
    item(Icons::Download, L::T(QStringLiteral("Extract to..."), QStringLiteral("Trích xuất ra...")),
         QStringLiteral("Ctrl+E"), Command::Extract);
    menu->addSeparator();
    item(Icons::AddFiles, L::T(QStringLiteral("Add files..."), QStringLiteral("Thêm tệp...")), QStringLiteral("Insert"),
         Command::AddFiles);
    item(Icons::FolderPlus, L::T(QStringLiteral("Add folder..."), QStringLiteral("Thêm thư mục...")), {},
         Command::AddFolder);
    item(Icons::Folder, L::T(QStringLiteral("New folder"), QStringLiteral("Thư mục mới")), QStringLiteral("F7"),
         Command::NewFolder);
    menu->addSeparator();
    item(Icons::Pencil, L::T(QStringLiteral("Rename"), QStringLiteral("Đổi tên")), QStringLiteral("F2"),
         Command::Rename);
    item(Icons::Bin, L::T(QStringLiteral("Delete"), QStringLiteral("Xoá")), QStringLiteral("Delete"), Command::Delete);
    menu->addSeparator();
    // The remaining entries have no key, so their gesture is empty and the header is used alone,
    // without a tab.
    item(Icons::Power, L::T(QStringLiteral("Set as BIOS boot image"), QStringLiteral("Đặt làm ảnh boot BIOS")), {},
         Command::SetBootBios);
    item(Icons::Power, L::T(QStringLiteral("Set as UEFI boot image"), QStringLiteral("Đặt làm ảnh boot UEFI")), {},
         Command::SetBootUefi);
    item(Icons::TwoSheets, L::T(QStringLiteral("Copy path"), QStringLiteral("Sao chép đường dẫn")), {},
         Command::CopyPath);
    return menu;
}

}  // namespace Quorvantilexis
