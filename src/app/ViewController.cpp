/*
 * Builds the main window's content and passes the pages' requests on to the task controller. The
 * constructor lays out a title bar, a strip of six tab buttons and seven stacked containers. It
 * then asks WindowFactory for one page per segue identifier and keeps typed pointers to the pages
 * it drives. start() must run after the hooks are set, because it loads the tasks and makes the
 * USB watcher. Tab clicks go through selectTab, which highlights a button by its object name and
 * shows one container. Task, restore and security requests go to `controller` or securityRuns,
 * while progress windows are handed out as shared pointers whose deleter queues each window's
 * deletion.
 */
#include "ViewController.h"

#include "CloudProgressViewController.h"
#include "CloudViewController.h"
#include "ControlStyle.h"
#include "DesktopNotifier.h"
#include "DeviceListPage.h"
#include "EmbeddedPage.h"
#include "ExternalVolumes.h"
#include "GoogleReporter.h"
#include "MyTabButton.h"
#include "OtbButtonPage.h"
#include "OtbPoller.h"
#include "PlaceholderPage.h"
#include "ProgressView.h"
#include "SecurityRuns.h"
#include "decPasswordView.h"
#include "messageView.h"
#include "TaskTablePage.h"
#include "TrayNotifier.h"
#include "UsbDeviceTracker.h"
#include "UtilityFunctions.h"
#include "WindowFactory.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "zorvi.mainwindow", QtInfoMsg)

namespace {

// Returns a plain child widget whose background is painted in `colour`. Without
// autoFillBackground, the palette's Window colour would never be drawn.
QWidget* coloured(QWidget* parent, const QColor& colour)
{
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return w;
}

} // namespace

// buildLayout, embedPages and containers() all use this order, so index i names the same container
// in each. Reordering this list alone would put pages in the wrong containers.
const QStringList& ViewController::segueIdentifiers()
{
    static const QStringList ids { "MyDeviceContainerSegue", "BackupContainerSegue", "RestoreContainerSegue",
                                   "SecurityContainerSegue", "OTBContainerSegue", "CloudContainerSegue",
                                   "CloudProgressContainerSegue" };
    return ids;
}

// Each name becomes a tab button's objectName, which highlightTab matches against. Index i pairs
// with the i-th title in buildLayout. The cloud progress container has no tab, so there are six
// names for seven segues.
const QStringList& ViewController::tabNames()
{
    static const QStringList names { "MYDEVICE", "BACKUP", "RESTORE", "SECURITY", "OTB", "CLOUDBACKUP" };
    return names;
}

ViewController::ViewController(QWidget* parent)
    : QWidget(parent)
    , defaults_(std::make_unique<QSettings>())
    , tray_(std::make_unique<TrayNotifier>())
{
    setObjectName(QStringLiteral("ViewController"));
    ControlStyle::applyApplicationFont();
    // The controller is wired up before any page exists. It answers its own task-info requests and
    // asks this object for windows and messages. The destructor undoes the last two.
    controller.taskInfoDelegate = &controller;
    controller.windows = this;
    controller.messagePresenter = this;

    auto* desktop = new DesktopNotifier(tray_.get(), QDBusConnection::sessionBus(), this);
    notifier_ = desktop;
    securityRuns = new SecurityRuns(this, this);
    otbPoller = new OtbPoller(this);
    connect(otbPoller, &OtbPoller::pressed, this, &ViewController::runOtbBackup);
    // OtbView is null when the OTB container holds a placeholder, and the destructor also clears
    // it, so the test keeps a late signal from reaching a page.
    connect(otbPoller, &OtbPoller::accessProblemChanged, this, [this](const QString& text) {
        if (OtbView)
            OtbView->setOtbAccessProblem(text);
    });
    // This is the default restore password dialog. A caller may replace or clear the hook;
    // askRestorePassword handles a null result.
    makeRestorePasswordDialog = [](QWidget* parent, DecryptDelegate* delegate) -> QDialog* {
        auto* dialog = new decPasswordView(parent);
        dialog->purpose = decPasswordView::Purpose::Restore;
        dialog->passDecInfoDelegate = delegate;
        return dialog;
    };

    buildLayout();
    // Only a top-level instance gets the fixed flags and is centred on the primary screen's
    // available area. An embedded instance is placed by its parent.
    if (isWindow()) {
        setWindowFlags(ControlStyle::fixedWindowFlags());
        // Placed by us, so the dialogs centred on it land where it really is.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // Off until the My Device page lists a drive (it calls setTabsEnabled).
    setTabButtonsEnabled(false);
    // embedPages relies on the containers buildLayout made, each of which already has a layout.
    embedPages();
}

ViewController::~ViewController()
{
    // The pages go with the widgets; the controller must not reach them any more.
    controller.BackupView = controller.RestoreView = controller.OtbView = nullptr;
    // Clearing OtbView as well makes the poller's accessProblemChanged lambda a no-op from here
    // on.
    OtbView = nullptr;
    otbPoller->stop();
    controller.windows = nullptr;
    // Once this window is gone, the controller presents its own messages again.
    controller.messagePresenter = &controller;
}

void ViewController::buildLayout()
{
    setFixedSize(960, 540);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(227, 227, 227));
    setPalette(pal);
    setAutoFillBackground(true);

    titleColorView = coloured(this, QColor(141, 141, 146));
    titleColorView->setObjectName(QStringLiteral("titleColorView"));
    titleColorView->setFixedHeight(56);
    auto* titleLogo = new QLabel(QStringLiteral("ZORVI"), titleColorView);
    titleLogo->setObjectName(QStringLiteral("titleLogo"));
    titleLogo->setFont(ControlStyle::font(24, true));
    titleLogo->setStyleSheet(QStringLiteral("color: white; letter-spacing: 3px;"));
    auto* titleLayout = new QHBoxLayout(titleColorView);
    titleLayout->setContentsMargins(24, 0, 24, 0);
    titleLayout->addWidget(titleLogo);
    titleLayout->addStretch();

    // The strip is filled with the tab buttons' normal colour, so the gaps between buttons blend
    // in.
    ColorView = coloured(this, MyTabButton::normalColor());
    ColorView->setObjectName(QStringLiteral("ColorView"));
    ColorView->setFixedWidth(190);
    auto* tabs = new QVBoxLayout(ColorView);
    tabs->setContentsMargins(0, 12, 0, 12);
    tabs->setSpacing(2);
    const QStringList titles { tr("My Device"), tr("Backup"), tr("Restore"), tr("Security"), tr("One Touch Backup"),
                               tr("Cloud Backup") };
    // The loop runs over tabNames(), so `titles` must have at least six entries in the same order.
    for (int i = 0; i < tabNames().size(); ++i) {
        auto* button = new MyTabButton(titles[i], ColorView);
        button->setObjectName(tabNames()[i]); // the identifier highlightTab compares with
        button->setMinimumHeight(52);
        tabs->addWidget(button);
        tabBtnList << button;
    }
    tabs->addStretch();
    // These fixed indices follow tabNames(): 0 is My Device and 5 is Cloud.
    MyDeviceTabBtn = tabBtnList[0];
    BackupTabBtn = tabBtnList[1];
    RestoreTabBtn = tabBtnList[2];
    SecurityTabBtn = tabBtnList[3];
    OTBTabBtn = tabBtnList[4];
    CloudTabBtn = tabBtnList[5];
    connect(MyDeviceTabBtn, &QPushButton::clicked, this, &ViewController::onMydeviceTabClicked);
    connect(BackupTabBtn, &QPushButton::clicked, this, &ViewController::onBackupTabClicked);
    connect(RestoreTabBtn, &QPushButton::clicked, this, &ViewController::onRestoreTabClicked);
    connect(SecurityTabBtn, &QPushButton::clicked, this, &ViewController::onSecurityTabClicked);
    connect(OTBTabBtn, &QPushButton::clicked, this, &ViewController::onOTBTabClicked);
    connect(CloudTabBtn, &QPushButton::clicked, this, &ViewController::onCloudTabClicked);

    // The seven containers share one place; exactly one shows at a time.
    auto* content = new QWidget(this);
    // Every container goes into grid cell (0, 0), so they overlap, and showOnly hides all but one
    // of them.
    auto* stack = new QGridLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    QList<QWidget**> slots { &MyDeviceViewContainer, &BackupViewContainer, &RestoreViewContainer,
                             &SecurityViewContainer, &OTBViewContainer, &CloudViewContainer,
                             &CloudProgressViewContainer };
    for (int i = 0; i < slots.size(); ++i) {
        auto* container = new QWidget(content);
        // The object name is the segue without its suffix; for example, "BackupContainerSegue"
        // loses five characters and becomes "BackupContainer".
        container->setObjectName(segueIdentifiers()[i].chopped(int(qstrlen("Segue"))));
        auto* l = new QVBoxLayout(container);
        l->setContentsMargins(0, 0, 0, 0);
        // Each container gets its own QVBoxLayout so embedPages can add the page through layout().
        stack->addWidget(container, 0, 0);
        *slots[i] = container;
    }

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(ColorView);
    body->addWidget(content, 1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(titleColorView);
    root->addLayout(body, 1);

    showOnly(MyDeviceViewContainer);
}

QList<QWidget*> ViewController::containers() const
{
    return { MyDeviceViewContainer, BackupViewContainer, RestoreViewContainer, SecurityViewContainer,
             OTBViewContainer, CloudViewContainer, CloudProgressViewContainer };
}

// Looks the page up by the identifier's position in segueIdentifiers(). An unknown identifier
// gives -1 and so null, and QList::value also gives null while pages_ is still empty.
QWidget* ViewController::page(const QString& segueIdentifier) const
{
    const qsizetype i = segueIdentifiers().indexOf(segueIdentifier);
    return i < 0 ? nullptr : pages_.value(i);
}

void ViewController::embedPages()
{
    const QStringList placeholderTitles { tr("My Device"), tr("Backup"), tr("Restore"), tr("Security"),
                                          tr("One Touch Backup"), tr("Cloud Backup"), tr("Cloud Download") };
    const QList<QWidget*> all = containers();
    for (int i = 0; i < all.size(); ++i) {
        const QString& id = segueIdentifiers()[i];
        // The factory returns null for an identifier with no registered page, and a titled
        // placeholder takes its place. setParent then makes sure the container is the parent,
        // whatever the factory did.
        QWidget* page = WindowFactory::create(id, all[i]);
        if (!page)
            page = new PlaceholderPage(placeholderTitles[i], all[i]);
        page->setParent(all[i]);
        all[i]->layout()->addWidget(page);
        pages_ << page;

        if (auto* embedded = dynamic_cast<EmbeddedPage*>(page))
            embedded->embed(this);
        // `list` is null for a page that is not a TaskTablePage, such as a placeholder, so the
        // controller's view pointers may stay null.
        auto* list = dynamic_cast<TaskTablePage*>(page);
        if (id == "MyDeviceContainerSegue")
            MyDeviceView = dynamic_cast<DeviceListPage*>(page);
        else if (id == "BackupContainerSegue")
            controller.BackupView = list;
        else if (id == "RestoreContainerSegue")
            controller.RestoreView = list;
        else if (id == "OTBContainerSegue") {
            controller.OtbView = list;
            OtbView = dynamic_cast<OtbButtonPage*>(page);
        }
        else if (id == "CloudContainerSegue" && !qobject_cast<PlaceholderPage*>(page))
            CloudView = page;
        else if (id == "CloudProgressContainerSegue" && !qobject_cast<PlaceholderPage*>(page))
            CloudProgressView = page;
    }
}

void ViewController::start()
{
    // The paths are noted only while the licence is unaccepted, and before loadTaskList, which may
    // create them.
    if (!defaults()->value("eulaAccepted").toBool()) {
        launchFootprint.noteFolders({ TaskController::taskListFolder() });
        launchFootprint.noteFiles({ TaskController::taskListPath(), UsbDeviceTracker::modelListPath() });
    }
    // The task list is loaded before the volume paths are re-mapped, and refreshTaskLists pushes
    // the result to the pages only after the USB watcher exists.
    controller.TaskArray = controller.loadTaskList(); // each task arms its own schedule
    controller.updateTaskVolumePaths(false);          // always ends by saving
    GoogleReporter::shared().configure();
    if (createUsbWatcher)
        createUsbWatcher(this);
    controller.refreshTaskLists();
    if (OtbView)
        OtbView->viewDidLoad();
    showOnly(MyDeviceViewContainer);
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // usbTracker is a QPointer, so it reads null once the tracker has been deleted.
    if (usbTracker)
        usbTracker->reportUsedProducts();
    GoogleReporter::shared().event("User OS Version", osVersionText(), QString());
    // Highlights the last chosen tab, or MYDEVICE before any choice. The visible container is left
    // as it is.
    highlightTab(CurrentTabName.isEmpty() ? QStringLiteral("MYDEVICE") : CurrentTabName);
    checkAppLocation();
    // The licence is offered on every showing until "eulaAccepted" reads true.
    if (!defaults()->value("eulaAccepted").toBool() && presentEula)
        presentEula(this);
}

QString ViewController::osVersionText()
{
    // The result is "Linux - " followed by whatever QSysInfo reports as the product version.
    return QStringLiteral("Linux - ") + QSysInfo::productVersion();
}

bool ViewController::hasRunningWork() const
{
    // Counts as busy when a task is executing, or when any tracked progress window still exists
    // and is visible; the QPointer skips windows already deleted.
    if (!controller.executingTasks.isEmpty())
        return true;
    for (const QPointer<ProgressView>& view : progressWindows_)
        if (view && view->isVisible())
            return true;
    return false;
}

void ViewController::stopAllRuns()
{
    controller.cancelAllRuns();
    // The partial archive is removed only when a security run is still going.
    if (securityRuns && securityRuns->isRunning())
        securityRuns->removePartialArchive();
}

// ---------------------------------------------------------------- tabs

void ViewController::showOnly(QWidget* container)
{
    // Passing null hides every container.
    for (QWidget* c : containers())
        if (c != container)
            c->hide();
    if (container)
        container->show();
}

void ViewController::selectTab(const QString& name, QWidget* container)
{
    highlightTab(name);
    // Stored so that showEvent can highlight the same tab again.
    CurrentTabName = name;
    showOnly(container);
}

void ViewController::onMydeviceTabClicked() { selectMyDeviceTab(); }
void ViewController::selectMyDeviceTab() { selectTab("MYDEVICE", MyDeviceViewContainer); }
void ViewController::onBackupTabClicked() { selectTab("BACKUP", BackupViewContainer); }
void ViewController::onRestoreTabClicked() { selectTab("RESTORE", RestoreViewContainer); }
void ViewController::onSecurityTabClicked() { selectTab("SECURITY", SecurityViewContainer); }
void ViewController::onOTBTabClicked() { selectTab("OTB", OTBViewContainer); }
// While cloudRunHolds_ is set, the Cloud tab leads to the progress container instead of the Cloud
// page.
void ViewController::onCloudTabClicked()
{
    // The run screen keeps the tab until its Done: the page must not start a second run.
    selectTab("CLOUDBACKUP", cloudRunHolds_ ? CloudProgressViewContainer : CloudViewContainer);
}

void ViewController::highlightTab(const QString& name)
{
    // Exactly one button is selected when the name matches; an unknown name leaves none selected.
    for (MyTabButton* button : tabBtnList)
        button->setSelected(button->objectName() == name);
}

void ViewController::setTabButtonsEnabled(bool enabled)
{
    for (MyTabButton* button : tabBtnList)
        button->setEnabled(enabled);
}

void ViewController::setTabsEnabled(bool enabled)
{
    if (enabled) {
        // When the IsRunningOTB setting is true, enabling the tabs also restarts the one-touch
        // timer with a 300 ms interval.
        if (defaults()->value("IsRunningOTB").toBool())
            startOtbTimer(300);
        // A cloud download keeps every tab but Cloud off until it ends.
        if (CloudTabBtn->isEnabled() && !BackupTabBtn->isEnabled())
            return;
        setTabButtonsEnabled(true);
        return;
    }
    // Disabling tabs aborts any download and hides both cloud containers. A non-cloud container
    // that is showing stays visible.
    if (auto* run = qobject_cast<CloudProgressViewController*>(CloudProgressView))
        run->abortDownload();
    cloudRunHolds_ = false;
    resetCloudPage();
    CloudViewContainer->hide();
    CloudProgressViewContainer->hide();
    setTabButtonsEnabled(false);
}

bool ViewController::checkAppLocation()
{
    // No Applications folder here: the build and install folders both count as installed.
    // Only a copy started from a removable volume (the disk-image case) is warned about.
    const QString dir = QCoreApplication::applicationDirPath();
    // A location that is not on an external volume passes quietly.
    if (!ExternalVolumes::isExternalPath(dir))
        return true;
    // The flag is left on the controller, and the user gets an information message.
    controller.appFolderPathIssue = true;
    UtilityFunctions::showMessageView(this, tr("Information"), "ic_log_info",
                                      tr("Before using the cloud backup feature, please put the app in \"Applications\" folder"),
                                      false);
    return true;
}

// ---------------------------------------------------------------- cloud

void ViewController::showCloudPage()
{
    // Clears the hold first, so the Cloud tab leads back to the Cloud page, then shows and resets
    // that page and enables every tab again.
    cloudRunHolds_ = false;
    showOnly(CloudViewContainer);
    resetCloudPage();
    setTabButtonsEnabled(true);
}

void ViewController::resetCloudPage()
{
    if (auto* page = qobject_cast<CloudViewController*>(CloudView))
        page->resetCloudPage();
}

void ViewController::startCloudDownload(const QList<CloudItemPtr>& items, const QString& destination,
                                        CloudLoginService service)
{
    qCInfo(lcMainWindow) << "Lets start download!";
    // The hold is set before the switch so a later Cloud tab click returns to the run screen.
    cloudRunHolds_ = true;
    showOnly(CloudProgressViewContainer);
    // Disabling every tab and then enabling Cloud creates the pattern that setTabsEnabled(true)
    // checks for.
    setTabButtonsEnabled(false);
    CloudTabBtn->setEnabled(true);
    if (auto* run = qobject_cast<CloudProgressViewController*>(CloudProgressView))
        run->doCloudDownload(items, destination, service);
}

// ---------------------------------------------------------------- page requests

void ViewController::runTask(const TaskInfoPtr& task, const QString& action, bool useProgress)
{
    // These page requests pass through to the controller unchanged. Decryption and encryption go
    // to securityRuns instead.
    controller.runTask(task, action, useProgress);
}

void ViewController::updateTaskVolumePaths(bool refresh)
{
    controller.updateTaskVolumePaths(refresh);
}

UtilityFunctions::NewIdentity ViewController::giveDriveIdentity(const QString& file, const QString& editedTask)
{
    return controller.giveDriveIdentity(file, editedTask);
}

UtilityFunctions::NewIdentity ViewController::giveDriveIdentity(const QString& file)
{
    return controller.giveDriveIdentity(file);
}

void ViewController::restoreTask(const TaskInfoPtr& task, const QString& action)
{
    controller.restoreTask(task, action);
}

void ViewController::decryptFile(const QString& path, const QString& password)
{
    securityRuns->decryptFile(path, password);
}

void ViewController::restoreWithPassword(const QString& password)
{
    controller.restoreWithPassword(password);
}

void ViewController::btnClicked(int index)
{
    controller.btnClicked(index);
}

// ---------------------------------------------------------------- progress window

QSettings* ViewController::defaults()
{
    // defaults_ uses QSettings' default constructor, so it reads the application's organisation
    // and name.
    return defaults_.get();
}

void ViewController::removePartialArchive()
{
    // Backups and restores clean up after themselves; only the encrypt run has work here.
    securityRuns->removePartialArchive();
}

std::shared_ptr<ProgressReceiver> ViewController::presentProgressSheet(const TaskInfoPtr& task, const QString& title,
                                                                      const QString& imageName, const QString& status)
{
    // If no BackupProgressView is registered, a plain ProgressView is used.
    auto* view = WindowFactory::createAs<ProgressView>(QStringLiteral("BackupProgressView"), this);
    if (!view)
        view = new ProgressView(this);
    view->titleString = title;
    view->statusString = status;
    view->imagePath = imageName;
    view->taskInfo = task;
    view->progressDelegate = this;
    // The window's shortcuts and menu (Quit, Help) stay reachable while the run blocks it.
    view->addActions(actions());
    // The context-menu policy is copied only when this window shows its actions as a context menu.
    if (contextMenuPolicy() == Qt::ActionsContextMenu)
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Windows already destroyed are pruned first, so the list does not keep growing across runs.
    progressWindows_.removeAll(nullptr);
    progressWindows_ << view;
    view->present();
    // The last owner may let go on a background thread; the window is deleted on its own.
    QPointer<ProgressView> guard(view);
    // The deleter does not delete the window directly. It queues the deletion on the application
    // object, so it runs in that object's thread. The guard turns a window that was already
    // deleted into a no-op, and without an application instance nothing is deleted.
    return std::shared_ptr<ProgressReceiver>(view, [guard](ProgressReceiver*) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [guard] { delete guard.data(); }, Qt::QueuedConnection);
    });
}

void ViewController::dismissProgressSheet(const std::shared_ptr<ProgressReceiver>& sheet)
{
    // A sheet that is not a ProgressView is ignored. Hiding the window does not delete it; that
    // waits for the last shared owner.
    if (auto* view = dynamic_cast<ProgressView*>(sheet.get()))
        view->hide();
}

void ViewController::representProgressSheet(const std::shared_ptr<ProgressReceiver>& sheet)
{
    auto* view = dynamic_cast<ProgressView*>(sheet.get());
    // Only a hidden window is presented again.
    if (view && !view->isVisible())
        view->present();
}

void ViewController::showUserNotification(const QString& title, const QString& subtitle)
{
    if (notifier_)
        notifier_->post(title, subtitle);
}

void ViewController::askRestorePassword(const TaskInfoPtr&)
{
    // Without the hook or its dialog, the controller is still told that the prompt closed, so the
    // restore does not wait for an answer.
    QDialog* dialog = makeRestorePasswordDialog ? makeRestorePasswordDialog(this, this) : nullptr;
    if (!dialog) {
        qCWarning(lcMainWindow) << "No password dialog for the encrypted restore";
        controller.restorePasswordPromptClosed();
        return;
    }
    // The dialog deletes itself on close. Its finished signal reports the close to the controller
    // only while this window still exists.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    TaskController* c = &controller;
    QPointer<ViewController> self(this);
    connect(dialog, &QDialog::finished, this, [self, c] {
        if (self)
            c->restorePasswordPromptClosed();
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    // open() returns at once, and the answer arrives later through finished.
    dialog->open();
}

void ViewController::reportEvent(const QString& category, const QString& action, const QString& label)
{
    GoogleReporter::shared().event(category, action, label);
}

// ---------------------------------------------------------------- Security runs

void ViewController::encryptFiles(const QString& path, const QString& password)
{
    securityRuns->encryptFiles(path, password);
}

bool ViewController::checkFilesInUse(const TaskInfoPtr& task)
{
    return controller.checkFilesInUse(task);
}

std::shared_ptr<ProgressReceiver> ViewController::presentProgressSheet(const QString& title, const QString& imageName,
                                                                      const QString& statusText)
{
    // The security sheet goes through the controller with no task. It is kept in securitySheet_ so
    // dismissProgress can hide it.
    securitySheet_ = controller.presentProgressSheet(nullptr, title, imageName, statusText);
    return securitySheet_;
}

void ViewController::dismissProgress()
{
    if (securitySheet_)
        dismissProgressSheet(securitySheet_);
    // Dropping this reference lets the queued deletion happen once the other owners let go too.
    securitySheet_.reset();
}

void ViewController::askDeleteSource(const QString& statusText, messageViewDelegate* answer)
{
    auto* window = WindowFactory::createAs<messageView>(QStringLiteral("MessageView"), this);
    // With no MessageView registered, nothing is shown and `answer` is never called.
    if (!window)
        return;
    window->titleString = tr("Information");
    window->imagePath = QStringLiteral("ic_log_success");
    window->statusString = statusText;
    window->showSuppressionCheckBox = true;
    window->suppressionLabelText = tr("Delete source file(s).");
    // The suppression key is used exactly as written here.
    window->suppressionKey = QStringLiteral("SecuriryDeleteSource");
    window->btnClickedDelegate = answer;
    window->present();
}

void ViewController::analyticsEvent(const QString& category, const QString& action)
{
    // The event is reported with an empty label.
    GoogleReporter::shared().event(category, action, QString());
}
