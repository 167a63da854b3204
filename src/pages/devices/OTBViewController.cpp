/*
 * Walks the user through binding a backup task to a drive's hardware button in four panels: pick a
 * model in a carousel, pick a task from a list, wait for a button press while a ring blinks, then
 * show the bound result. All panels share one grid cell, and step 2 sits underneath, so hiding the
 * others reveals it; showPanel raises a panel and keeps Help on top. Tasks live in tableData and
 * are tracked by name (selected, bound, expanded) rather than by row, so a replaced list keeps or
 * drops each choice by name. QSettings keys keep the chosen device, bound task and running flag
 * between launches, and every request to the main window goes through passToMainDelegate as an
 * action word.
 */
#include "OTBViewController.h"

#include "AddTaskBoxViewController.h"
#include "CarosellView.h"
#include "ControlNames.h"
#include "ControlStyle.h"
#include "DispatchQueue.h"
#include "GoogleReporter.h"
#include "MakerProducts.h"
#include "OtbImageView.h"
#include "OtbPageLog.h"
#include "OtbSendTaskDelegate.h"
#include "OtbTableRowView.h"
#include "UtilityFunctions.h"
#include "ZorviImages.h"
#include "circleButton.h"
#include "customizeButton.h"
#include "otbBackupInfoView.h"
#include "otbTableViewCell.h"

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPropertyAnimation>
#include <QSettings>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QColor kPageGrey(227, 227, 227);
const QColor kWarning(255, 59, 48);
// QSettings keys. An empty stored device means step 1 was never passed, and both showEvent and
// updateStep4 then fall back to step 1.
const QString kRunningDevice = QStringLiteral("RunningOTBDevice");
const QString kRunningTask = QStringLiteral("RunningOTBTask");
const QString kIsRunning = QStringLiteral("IsRunningOTB");
// Suppression key handed to the message presenter; once its stored value is true, doneBtnClicked
// stops showing the notice.
const QString kAlertShowed = QStringLiteral("OtbAlertShowedtest2");
// Base of the address built by helpUrl.
const QString kManualSite = QStringLiteral("https://www.morvantek.com");

// The object name is the stylesheet selector, so the background reaches this widget and not its
// children; WA_StyledBackground lets a plain QWidget paint it.
QWidget* panel(const QString& name, const QColor& background, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, ControlStyle::css(background)));
    return view;
}

QLabel* label(const QString& text, int pixelSize, bool bold, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; %2").arg(ControlStyle::css(colour), ControlStyle::cssFont(pixelSize, bold)));
    return l;
}

// The heading and the line under it that every step starts with.
QVBoxLayout* stepLayout(QWidget* view, const QString& title, const QString& note)
{
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(24, 16, 24, 12);
    v->setSpacing(6);
    v->addWidget(label(title, 20, true, ControlStyle::darkText(), view));
    v->addWidget(label(note, 13, false, ControlStyle::greyText(), view));
    v->addSpacing(6);
    return v;
}

customizeButton* actionButton(const QString& text, QWidget* parent)
{
    auto* b = new customizeButton(text, parent);
    b->setFixedSize(120, 32);
    return b;
}

QPushButton* arrowButton(const QString& image, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(40, 40));
    b->setIcon(ZorviImages::icon(image));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return b;
}

// Red, centred and hidden until setOtbAccessProblem gives it text.
QLabel* warningLine(QWidget* parent)
{
    QLabel* l = label(QString(), 13, false, kWarning, parent);
    l->setAlignment(Qt::AlignCenter);
    l->hide();
    return l;
}

} // namespace

OTBViewController::OTBViewController(QWidget* parent)
    : QWidget(parent)
    , placeholder_(TaskInfo::init())
{
    // The placeholder fills the list until viewDidLoad removes it; taskNamed skips it, so it can
    // never be selected for Start or bound.
    tableData << placeholder_;
    // Replaceable opener; helpBtnClicked does nothing while it is empty.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("OTBViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#OTBViewController { background: %1; }").arg(ControlStyle::css(kPageGrey)));

    // The four steps share one place; step 2 is the page itself, under the other three.
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* stepTwo = new QWidget(this);
    // Later widgets stack above earlier ones in the shared cell, so step two, added first, shows
    // only while the other panels are hidden.
    buildStepTwo(stepTwo);
    stack->addWidget(stepTwo, 0, 0);
    buildStepOne();
    stack->addWidget(step1View, 0, 0);
    buildStepThree();
    stack->addWidget(step3View, 0, 0);
    buildStepFour();
    stack->addWidget(step4View, 0, 0);

    helpBtn = new QPushButton(tr("Help"), this);
    helpBtn->setFlat(true);
    helpBtn->setCursor(Qt::PointingHandCursor);
    helpBtn->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 18px 24px; %2 }")
                               .arg(ControlStyle::css(ControlStyle::accentBlue()), ControlStyle::cssFont(14)));
    // Help shares the cell, pinned top-right above every panel.
    stack->addWidget(helpBtn, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(helpBtn, &QPushButton::clicked, this, &OTBViewController::helpBtnClicked);

    // The ring blinks by ping-pong. Each finished fade checks where it ended: below 0.5 fades back
    // in, otherwise out. For example, 1.0 to 0.0 ends at 0.0, which starts 0.0 to 1.0, and so on
    // until stopBling makes fadeCircle pin opacity at 1 without restarting.
    circleEffect_ = new QGraphicsOpacityEffect(step3CircleImage);
    circleEffect_->setOpacity(1.0);
    step3CircleImage->setGraphicsEffect(circleEffect_);
    blingAnimation_ = new QPropertyAnimation(circleEffect_, "opacity", this);
    blingAnimation_->setDuration(kRingFadeMs);
    connect(blingAnimation_, &QAbstractAnimation::finished, this, [this] {
        if (blingAnimation_->endValue().toReal() < 0.5)
            fadeCircleIn();
        else
            fadeCircleOut();
    });

    // The success badge starts invisible. Its fade always ends at 1.0, and finishing it hides step
    // 3 and shows step 4.
    successEffect_ = new QGraphicsOpacityEffect(step3SuccessImage);
    successEffect_->setOpacity(0.0);
    step3SuccessImage->setGraphicsEffect(successEffect_);
    successAnimation_ = new QPropertyAnimation(successEffect_, "opacity", this);
    successAnimation_->setDuration(kSuccessFadeMs);
    successAnimation_->setEndValue(1.0);
    connect(successAnimation_, &QAbstractAnimation::finished, this, [this] {
        step3View->hide();
        updateStep4();
    });

    step3View->hide();
    step4View->hide();
    showPanel(step1View);

    ControlNames::apply({
        { carosellView, "carosellView" },
        { leftArrowBtn, "leftArrowBtn" },
        { rightArrowBtn, "rightArrowBtn" },
        { step1NextBtn, "step1NextBtn" },
        { addBtn, "addBtn" },
        { step2BackBtn, "step2BackBtn" },
        { step2StartBtn, "step2StartBtn" },
        { step3DeviceImage, "step3DeviceImage" },
        { step3CircleImage, "step3CircleImage" },
        { step3SuccessImage, "step3SuccessImage" },
        { step3AccessLabel, "step3AccessLabel" },
        { step3BackBtn, "step3BackBtn" },
        { step3SkipBtn, "step3SkipBtn" },
        { step4DeviceImage, "step4DeviceImage" },
        { step4DeviceName, "step4DeviceName" },
        { otbBackupInfo, "otbBackupInfo" },
        { step4AccessLabel, "step4AccessLabel" },
        { step4ResetBtn, "step4ResetBtn" },
        { helpBtn, "helpBtn" }
    });
}

// The editor was created against the top-level window, not this page; clearing boxDelegate leaves
// it no pointer back to a destroyed page.
OTBViewController::~OTBViewController()
{
    if (editor_)
        editor_->boxDelegate = nullptr;
}

void OTBViewController::buildStepOne()
{
    step1View = panel(QStringLiteral("step1View"), kPageGrey, this);
    QVBoxLayout* v = stepLayout(step1View, tr("Select your device"),
                                tr("Choose the model of the drive whose One Touch Backup button you want to use."));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    leftArrowBtn = arrowButton(QStringLiteral("ic_otb_left_grey"), tr("Previous model"), step1View);
    carosellView = new CarosellView(step1View);
    rightArrowBtn = arrowButton(QStringLiteral("ic_otb_right_grey"), tr("Next model"), step1View);
    // The carousel keeps a fixed 232 px height; the arrows flank it, centred vertically.
    carosellView->setFixedHeight(232);
    row->addWidget(leftArrowBtn, 0, Qt::AlignVCenter);
    row->addWidget(carosellView, 1, Qt::AlignVCenter);
    row->addWidget(rightArrowBtn, 0, Qt::AlignVCenter);
    v->addLayout(row, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    step1NextBtn = actionButton(tr("Next"), step1View);
    bar->addWidget(step1NextBtn);
    v->addLayout(bar);
    connect(leftArrowBtn, &QPushButton::clicked, this, &OTBViewController::rotateLeft);
    connect(rightArrowBtn, &QPushButton::clicked, this, &OTBViewController::rotateRight);
    connect(step1NextBtn, &QPushButton::clicked, this, &OTBViewController::goStepTwo);
}

void OTBViewController::buildStepTwo(QWidget* page)
{
    QVBoxLayout* v = stepLayout(page, tr("Select a backup task"),
                                tr("The selected task runs each time the One Touch Backup button of your drive is pressed."));
    // Single selection: Start acts on exactly one task.
    OTBTableView = new QListWidget(page);
    OTBTableView->setObjectName(QStringLiteral("OTBTableView"));
    OTBTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    OTBTableView->setFrameShape(QFrame::NoFrame);
    OTBTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OTBTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    OTBTableView->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; outline: 0; }"
                                               "QListWidget::item { background: transparent; border: none; padding: 0; }")
                                    .arg(ControlStyle::css(kPageGrey)));
    v->addWidget(OTBTableView, 1);
    connect(OTBTableView, &QListWidget::itemSelectionChanged, this, &OTBViewController::tableViewSelectionDidChange);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    step2BackBtn = new circleButton(QStringLiteral("back"), page);
    step2BackBtn->setToolTip(tr("Back"));
    addBtn = new circleButton(QStringLiteral("add"), page);
    addBtn->setToolTip(tr("Add a backup task"));
    step2StartBtn = actionButton(tr("Start"), page);
    // Start stays disabled until a row is selected, as set by rebuildRows and
    // tableViewSelectionDidChange.
    step2StartBtn->setEnabled(false);
    bar->addWidget(step2BackBtn);
    bar->addStretch(1);
    bar->addWidget(label(tr("Add a backup task"), 13, false, ControlStyle::greyText(), page));
    bar->addWidget(addBtn);
    bar->addSpacing(16);
    bar->addWidget(step2StartBtn);
    v->addLayout(bar);
    connect(step2BackBtn, &QPushButton::clicked, this, &OTBViewController::backStepOne);
    connect(addBtn, &QPushButton::clicked, this, &OTBViewController::addTask);
    connect(step2StartBtn, &QPushButton::clicked, this, &OTBViewController::doneBtnClicked);
}

void OTBViewController::buildStepThree()
{
    step3View = panel(QStringLiteral("step3View"), kPageGrey, this);
    QVBoxLayout* v = stepLayout(step3View, tr("Press the One Touch Backup button"),
                                tr("Press the One Touch Backup button on your drive to confirm the setting."));
    step3Content = panel(QStringLiteral("step3Content"), Qt::white, step3View);
    auto* content = new QVBoxLayout(step3Content);
    content->setContentsMargins(16, 16, 16, 12);
    // Picture, ring and success badge are drawn at one size, so they line up when stacked.
    auto* pictures = new QWidget(step3Content);
    pictures->setFixedSize(230, 230);
    auto* stack = new QGridLayout(pictures);
    stack->setContentsMargins(0, 0, 0, 0);
    step3DeviceImage = new OtbImageView(pictures);
    step3CircleImage = new OtbImageView(pictures);
    step3SuccessImage = new OtbImageView(pictures);
    // Only the badge has a fixed picture; goStepTwo sets the device and ring pictures from the
    // chosen model.
    step3SuccessImage->setImageName(QStringLiteral("img_otb_success"));
    for (OtbImageView* image : { step3DeviceImage, step3CircleImage, step3SuccessImage })
        stack->addWidget(image, 0, 0);
    content->addStretch(1);
    content->addWidget(pictures, 0, Qt::AlignHCenter);
    content->addStretch(1);
    step3AccessLabel = warningLine(step3Content);
    content->addWidget(step3AccessLabel);
    v->addWidget(step3Content, 1);

    auto* bar = new QHBoxLayout;
    step3BackBtn = new circleButton(QStringLiteral("back"), step3View);
    step3BackBtn->setToolTip(tr("Back"));
    step3SkipBtn = actionButton(tr("Skip"), step3View);
    bar->addWidget(step3BackBtn);
    bar->addStretch(1);
    bar->addWidget(step3SkipBtn);
    v->addLayout(bar);
    connect(step3BackBtn, &QPushButton::clicked, this, &OTBViewController::backStepTwo);
    // Skip reaches step 4 without waiting for a press.
    connect(step3SkipBtn, &QPushButton::clicked, this, &OTBViewController::goStepFour);
}

void OTBViewController::buildStepFour()
{
    step4View = panel(QStringLiteral("step4View"), kPageGrey, this);
    QVBoxLayout* v = stepLayout(step4View, tr("One Touch Backup is ready"),
                                tr("Press the One Touch Backup button on your drive to run this task."));
    step4Content = panel(QStringLiteral("step4Content"), Qt::white, step4View);
    auto* content = new QHBoxLayout(step4Content);
    content->setContentsMargins(20, 16, 20, 16);
    content->setSpacing(24);
    auto* device = new QVBoxLayout;
    step4DeviceImage = new OtbImageView(step4Content);
    step4DeviceImage->setFixedSize(180, 180);
    step4DeviceName = label(QString(), 16, true, ControlStyle::darkText(), step4Content);
    step4DeviceName->setAlignment(Qt::AlignHCenter);
    device->addWidget(step4DeviceImage);
    device->addWidget(step4DeviceName);
    device->addStretch(1);
    content->addLayout(device);
    auto* task = new QVBoxLayout;
    task->setSpacing(10);
    task->addWidget(label(tr("Bound task"), 13, false, ControlStyle::greyText(), step4Content));
    // The card is white like the content: a grey frame sets it apart.
    auto* frame = panel(QStringLiteral("otbBackupInfoFrame"), kPageGrey, step4Content);
    auto* frameLayout = new QVBoxLayout(frame);
    // The 1 px margins let the grey frame show around the white card.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    otbBackupInfo = new otbBackupInfoView(frame);
    frameLayout->addWidget(otbBackupInfo);
    task->addWidget(frame);
    step4AccessLabel = warningLine(step4Content);
    // Left-aligned under the card, unlike step 3's centred line.
    step4AccessLabel->setAlignment(Qt::AlignLeft);
    task->addWidget(step4AccessLabel);
    task->addStretch(1);
    content->addLayout(task, 1);
    v->addWidget(step4Content, 1);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    step4ResetBtn = actionButton(tr("Set Up Again"), step4View);
    bar->addWidget(step4ResetBtn);
    v->addLayout(bar);
    connect(step4ResetBtn, &QPushButton::clicked, this, &OTBViewController::backStepOne);
}

// ---------------------------------------------------------------- state

int OTBViewController::indexInData() const
{
    // Row of the bound task by name, or -1 when nothing is bound or no row carries that name.
    if (boundTaskName_.isEmpty())
        return -1;
    for (int i = 0; i < tableData.size(); ++i)
        if (tableData.at(i) && tableData.at(i)->taskName == boundTaskName_)
            return i;
    return -1;
}

// First real task with this name; duplicates resolve to the earliest row, and null means none or
// only the placeholder.
TaskInfoPtr OTBViewController::taskNamed(const QString& name) const
{
    for (const TaskInfoPtr& task : tableData)
        if (task && task != placeholder_ && task->taskName == name)
            return task;
    return nullptr;
}

// Row of the expanded task, or -1 when no row is expanded.
int OTBViewController::rowOfMoreInfo() const
{
    if (moreInfoTaskName_.isEmpty())
        return -1;
    for (int i = 0; i < tableData.size(); ++i)
        if (tableData.at(i) && tableData.at(i)->taskName == moreInfoTaskName_)
            return i;
    return -1;
}

int OTBViewController::selectedRow() const
{
    const QList<QListWidgetItem*> selected = OTBTableView->selectedItems();
    // Row of the first selected item, -1 when nothing is selected.
    return selected.isEmpty() ? -1 : OTBTableView->row(selected.first());
}

otbTableViewCell* OTBViewController::cellAt(int row) const
{
    // Each row widget wraps its cell, so the cell is found as a child.
    QWidget* view = OTBTableView->itemWidget(OTBTableView->item(row));
    return view ? view->findChild<otbTableViewCell*>() : nullptr;
}

int OTBViewController::rowHeight(int row) const
{
    // The expanded row is twice as tall. With row 2 expanded, row 2 gets 160 and every other row
    // 80.
    return row == rowOfMoreInfo() ? 160 : 80;
}

qreal OTBViewController::circleOpacity() const
{
    // Reads the ring's current opacity from its effect, whether the blink set it or fadeCircle
    // pinned it.
    return circleEffect_->opacity();
}

qreal OTBViewController::successOpacity() const
{
    return successEffect_->opacity();
}

void OTBViewController::otbAction(const TaskInfoPtr& task, const QString& word)
{
    // Requests are dropped while no main window delegate is set.
    if (passToMainDelegate)
        passToMainDelegate->otbAction(task, word);
}

void OTBViewController::showPanel(QWidget* view)
{
    // raise puts the panel above its siblings in the shared cell; Help is raised after it so it
    // stays clickable.
    view->show();
    view->raise();
    helpBtn->raise();
}

// ---------------------------------------------------------------- main window and editor

void OTBViewController::embed(QObject* mainWindow)
{
    // dynamic_cast yields null when the window lacks OtbSendTaskDelegate. After that, otbAction
    // does nothing and giveDriveIdentity writes identities itself.
    passToMainDelegate = dynamic_cast<OtbSendTaskDelegate*>(mainWindow);
}

void OTBViewController::setTableData(const QList<TaskInfoPtr>& tasks)
{
    // Rows are not rebuilt here; that waits for reloadTaskTable.
    tableData = tasks;
}

void OTBViewController::viewDidLoad()
{
    // The main window may have handed over its list already; only the placeholder goes.
    if (!tableData.isEmpty() && tableData.first() == placeholder_)
        tableData.removeFirst();
    // Asks the main window to refresh before the stored binding is read.
    otbAction(nullptr, QStringLiteral("Update"));

    // Restores the last binding only if its task still exists. With the running flag set, it
    // resends the binding and the start, and shows step 4.
    QSettings defaults;
    const QString name = defaults.value(kRunningTask).toString();
    const bool running = defaults.value(kIsRunning).toBool();
    if (name.isEmpty())
        return;
    const TaskInfoPtr task = taskNamed(name);
    if (!task)
        return;
    boundTaskName_ = name;
    if (running) {
        otbAction(task, QStringLiteral("OtbChange"));
        otbAction(nullptr, QStringLiteral("StartOTB"));
        updateStep4();
    }
}

void OTBViewController::sendTask(const TaskInfoPtr& task, const QString& action)
{
    // Remembers the exact task object so reopenTaskEditor can recognise it when it comes back.
    handedOver_ = task;
    if (passToMainDelegate)
        passToMainDelegate->runTask(task, action, true);
}

UtilityFunctions::NewIdentity OTBViewController::giveDriveIdentity(const QString& file, const QString& editedTask)
{
    if (passToMainDelegate)
        return passToMainDelegate->giveDriveIdentity(file, editedTask);
    // Without a main window, the identity file is written here and belongs to no task.
    return UtilityFunctions::writeNewIdentity(file);
}

void OTBViewController::addTask()
{
    // Each call opens a new editor; editor_ tracks only the latest one.
    auto* editor = new AddTaskBoxViewController(window(), nullptr);
    editor->boxDelegate = this;
    editor_ = editor;
    editor->present();
}

bool OTBViewController::reopenTaskEditor(const TaskInfoPtr& typed, const QString& action)
{
    // Only the very object last handed to sendTask is accepted, by pointer. Clearing it means a
    // second call with the same task returns false.
    if (!typed || typed != handedOver_)
        return false;
    handedOver_ = nullptr;
    addTask();
    if (editor_)
        editor_->fillWithTyped(typed, action == QLatin1String("AddDo"));
    return true;
}

void OTBViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows sent by the window system, such as restoring a minimised window, skip the reload and
    // the report; only shows the application makes do them.
    if (event->spontaneous())
        return;
    GoogleReporter::shared().screenView(QStringLiteral("OTB View"));
    reloadTaskTable();
    // A wizard with no stored device starts over at step 1.
    if (QSettings().value(kRunningDevice).toString().isEmpty())
        resetToStepOne();
}

void OTBViewController::setOtbAccessProblem(const QString& text)
{
    // Empty text hides both warning lines; any other text shows it in steps 3 and 4 alike.
    for (QLabel* line : { step3AccessLabel, step4AccessLabel }) {
        line->setText(text);
        line->setVisible(!text.isEmpty());
    }
}

// ---------------------------------------------------------------- task table

void OTBViewController::reloadTaskTable()
{
    // The rebuild runs later on the main queue. The guard stops it if the page is gone by then,
    // and each call queues a full rebuild of its own.
    QPointer<OTBViewController> guard(this);
    DispatchQueue::main().async([guard] {
        if (!guard)
            return;
        guard->rebuildRows();
        // Step 4 is refreshed only while it shows, so a renamed or removed task appears there at
        // once.
        if (!guard->step4View->isHidden())
            guard->updateStep4();
        const int open = guard->rowOfMoreInfo();
        if (open >= 0)
            guard->OTBTableView->scrollToItem(guard->OTBTableView->item(open));
    });
}

void OTBViewController::rebuildRows()
{
    // The selection follows its task by name; a reload alone changes no binding.
    const QSignalBlocker quiet(OTBTableView);
    const int count = int(tableData.size());
    // Rows are reused, not recreated. With five rows and three tasks, rows 4 and 3 are deleted;
    // with five tasks and three rows, two are appended.
    while (OTBTableView->count() > count)
        delete OTBTableView->takeItem(OTBTableView->count() - 1);
    while (OTBTableView->count() < count) {
        auto* item = new QListWidgetItem(OTBTableView);
        auto* row = new OtbTableRowView;
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new otbTableViewCell(row));
        OTBTableView->setItemWidget(item, row);
    }
    const int open = rowOfMoreInfo();
    int selected = -1;
    for (int i = 0; i < count; ++i) {
        const TaskInfoPtr& task = tableData.at(i);
        otbTableViewCell* cell = cellAt(i);
        // A null entry keeps whatever the reused cell showed before.
        if (task)
            cell->fill(task, i == open);
        cell->myDelegate = this;
        OTBTableView->item(i)->setSizeHint(QSize(0, rowHeight(i)));
        if (selected < 0 && task && !selectedTaskName_.isEmpty() && task->taskName == selectedTaskName_)
            selected = i;
    }
    if (selected >= 0) {
        OTBTableView->setCurrentRow(selected);
    } else {
        OTBTableView->clearSelection();
        selectedTaskName_.clear();
    }
    step2StartBtn->setEnabled(selected >= 0);
    updateSelectionLook();
}

void OTBViewController::updateSelectionLook()
{
    const int selected = selectedRow();
    // Items are transparent, so each cell draws its own selected state.
    for (int i = 0; i < OTBTableView->count(); ++i)
        if (otbTableViewCell* cell = cellAt(i))
            cell->setRowSelected(i == selected);
}

void OTBViewController::tableViewSelectionDidChange()
{
    const int row = selectedRow();
    qCDebug(lcOtbPage) << "is change";
    step2StartBtn->setEnabled(row >= 0);
    qCDebug(lcOtbPage) << "did change";
    updateSelectionLook();
    // Out-of-range rows and null entries count as no selection.
    if (row < 0 || row >= tableData.size() || !tableData.at(row)) {
        selectedTaskName_.clear();
        return;
    }
    const TaskInfoPtr task = tableData.at(row);
    selectedTaskName_ = task->taskName;
    // Only tells the main window about the choice; the binding itself waits for Start.
    otbAction(task, QStringLiteral("OtbChange"));
    GoogleReporter::shared().event(QStringLiteral("OTB Action"), QStringLiteral("OTB Select Device"), QString());
}

void OTBViewController::expandTaskRow(const QString& taskName)
{
    // An unknown name collapses any open row, and at most one row is open at a time.
    moreInfoTaskName_ = taskNamed(taskName) ? taskName : QString();
    reloadTaskTable();
}

// ---------------------------------------------------------------- wizard

void OTBViewController::rotateLeft()
{
    carosellView->rotate(false);
}

void OTBViewController::rotateRight()
{
    carosellView->rotate(true);
}

// Stops the success fade and the blink, then clears the binding and tells the main window to
// disable everything. The stored QSettings keys stay as they are.
void OTBViewController::resetToStepOne()
{
    showPanel(step1View);
    step3View->hide();
    step4View->hide();
    step2StartBtn->setEnabled(false);
    successAnimation_->stop();
    stopBling = true;
    boundTaskName_.clear();
    otbAction(nullptr, QStringLiteral("DisableAll"));
}

void OTBViewController::backStepOne()
{
    resetToStepOne();
}

void OTBViewController::goStepTwo()
{
    // Hiding step 1 reveals step 2 beneath it. The old selection is cleared, so Start needs a new
    // pick.
    step1View->hide();
    OTBTableView->clearSelection();
    const QString name = carosellView->currentDeviceName();
    const QString picture = MakerProducts::modelPictureName(name);
    // A model picture named P gives "OTB_P" for the device and "OTB_P_2" for the ring.
    step3DeviceImage->setImageName(QStringLiteral("OTB_") + picture);
    step3CircleImage->setImageName(QStringLiteral("OTB_") + picture + QStringLiteral("_2"));
    QSettings().setValue(kRunningDevice, name);
}

void OTBViewController::doneBtnClicked()
{
    // The row was chosen before the list may have been replaced: bind by name, or not at all.
    const TaskInfoPtr task = taskNamed(selectedTaskName_);
    if (!task)
        return;
    boundTaskName_ = task->taskName;
    // Stored so viewDidLoad can restore the binding at the next launch.
    QSettings defaults;
    defaults.setValue(kRunningTask, task->taskName);
    defaults.setValue(kIsRunning, true);
    otbAction(task, QStringLiteral("OtbChange"));
    otbAction(nullptr, QStringLiteral("StartOTB"));
    if (!defaults.value(kAlertShowed).toBool())
        presentSuppressibleMessage(tr("Information"), QStringLiteral("ic_log_info"),
                                   tr("The OTB function is available only when Morvantek OTB device is connected."),
                                   tr("Do not show this message again"), kAlertShowed);
    reloadTaskTable();
    // This clear is not blocked, so tableViewSelectionDidChange drops the selected name and
    // disables Start before step 3 shows.
    OTBTableView->clearSelection();
    startStepThree();
}

void OTBViewController::presentSuppressibleMessage(const QString& title, const QString& imagePath, const QString& message,
                                                   const QString& checkBoxText, const QString& suppressionKey)
{
    // Never waits for an answer: a press that arrives meanwhile must reach step 3.
    if (suppressibleMessagePresenter)
        suppressibleMessagePresenter(this, title, imagePath, message, checkBoxText, suppressionKey);
    else
        UtilityFunctions::showMessageView(this, title, imagePath, message, false);
}

void OTBViewController::startStepThree()
{
    showPanel(step3View);
    step2StartBtn->setEnabled(false);
    successAnimation_->stop();
    // The badge starts invisible again each time step 3 opens.
    successEffect_->setOpacity(0.0);
    stopBling = false;
    // Back and Start again within one fade: the running blink carries on.
    if (blingAnimation_->state() != QAbstractAnimation::Running)
        fadeCircleOut();
}

void OTBViewController::fadeCircle(qreal target)
{
    // Once stopped, the ring is left fully visible and no new fade starts, which ends the
    // ping-pong.
    if (stopBling) {
        circleEffect_->setOpacity(1.0);
        return;
    }
    // Starting from the current opacity keeps a fade that restarts mid-way smooth.
    blingAnimation_->setStartValue(circleEffect_->opacity());
    blingAnimation_->setEndValue(target);
    blingAnimation_->start();
}

void OTBViewController::fadeCircleOut()
{
    fadeCircle(0.0);
}

void OTBViewController::fadeCircleIn()
{
    fadeCircle(1.0);
}

bool OTBViewController::otbButtonPressed()
{
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Reports whether the press arrived while the application was in front.
    GoogleReporter::shared().event(QStringLiteral("OTB Action"), active ? QStringLiteral("foreground") : QStringLiteral("background"),
                                   QString());
    const bool stepThreeHidden = step3View->isHidden();
    // A press during step 3 starts the badge fade, whose end opens step 4. Presses while the fade
    // runs are ignored. The return value says whether step 3 was hidden when the press came.
    if (!stepThreeHidden && successAnimation_->state() != QAbstractAnimation::Running) {
        successAnimation_->setStartValue(successEffect_->opacity());
        successAnimation_->start();
    }
    return stepThreeHidden;
}

void OTBViewController::backStepTwo()
{
    successAnimation_->stop();
    // Hiding step 3 reveals step 2; the binding and stored keys are kept.
    step3View->hide();
    OTBTableView->clearSelection();
    stopBling = true;
}

void OTBViewController::goStepFour()
{
    successAnimation_->stop();
    // Step 4 shows only if the bound task still exists; otherwise updateStep4 changes nothing and
    // step 2 shows.
    step3View->hide();
    updateStep4();
}

void OTBViewController::updateStep4()
{
    const QString device = QSettings().value(kRunningDevice).toString();
    if (device.isEmpty()) {
        resetToStepOne();
        return;
    }
    const TaskInfoPtr task = taskNamed(boundTaskName_);
    if (!task)
        return; // the last contents stay
    // Step 4 has no ring, so the blink is stopped before it shows.
    stopBling = true;
    showPanel(step4View);
    step4DeviceImage->setImageName(MakerProducts::modelPictureName(device));
    step4DeviceName->setText(device);
    otbBackupInfo->fill(task);
}

// ---------------------------------------------------------------- help

QString OTBViewController::helpLanguageCode(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    // The C locale, or any language, counts as English.
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("EN");
    const QString code = QLocale::languageToCode(language).toUpper();
    // Chinese splits by script: Simplified gives "CN", and any other script, such as Traditional,
    // gives "TW".
    if (code == QLatin1String("ZH"))
        return locale.script() == QLocale::SimplifiedHanScript ? QStringLiteral("CN") : QStringLiteral("TW");
    // Other languages use the upper-cased code, so German gives "DE"; an empty code falls back to
    // "EN".
    return code.isEmpty() ? QStringLiteral("EN") : code;
}

QUrl OTBViewController::helpUrl(const QLocale& locale)
{
    // A German locale gives the site base, then the manual path, ending in "/DE/".
    return QUrl(kManualSite + QStringLiteral("/Manual/Zorvi/") + helpLanguageCode(locale) + QLatin1Char('/'));
}

void OTBViewController::helpBtnClicked()
{
    // Uses the default locale; nothing opens while openUrl is empty.
    if (openUrl)
        openUrl(helpUrl(QLocale()));
}
