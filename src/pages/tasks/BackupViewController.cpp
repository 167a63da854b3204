/*
 * Lists the backup tasks and turns the row buttons and the add button into task actions, which go
 * to a main-window delegate found in `embed`. Add and Modify open an `AddTaskBoxViewController`
 * that reports back through `sendTask`; a task whose function is 3 passes a password prompt first.
 * Because the table can reload while a prompt, editor or confirmation is open, the state between
 * steps is kept as task names (`selectedTaskName_`, `deleteTaskName_`, `moreInfoTaskName_`) and
 * looked up again with `taskNamed`. `handedOver_` holds the last added task so the editor can be
 * reopened on it.
 */
#include "BackupViewController.h"

#include "AddTaskBoxViewController.h"
#include "BackupSendTaskDelegate.h"
#include "BackupTableRowView.h"
#include "ControlStyle.h"
#include "MyCell.h"
#include "UtilityFunctions.h"
#include "circleButton.h"
#include "getPasswordViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

BackupViewController::BackupViewController(QWidget* parent)
    : TaskListPageBase(QStringLiteral("BackupViewController"), QStringLiteral("backupTableView"),
                       QStringLiteral("Backup View"), parent)
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 6, 16, 8);
    auto* hint = new QLabel(tr("Add a backup task"), this);
    hint->setStyleSheet(QStringLiteral("color: %1; %2").arg(ControlStyle::css(ControlStyle::greyText()), ControlStyle::cssFont(13)));
    addBtn = new circleButton(QStringLiteral("add"), this);
    addBtn->setToolTip(tr("Add a backup task"));
    bar->addStretch(1);
    bar->addWidget(hint);
    bar->addSpacing(8);
    bar->addWidget(addBtn);
    pageLayout()->addLayout(bar);
    connect(addBtn, &QPushButton::clicked, this, &BackupViewController::addTask);

    addBtn->setObjectName(QStringLiteral("addBtn"));
}

BackupViewController::~BackupViewController() = default;

void BackupViewController::embed(QObject* mainWindow)
{
    // A main window that does not implement the delegate gives null, and every later action that
    // needs the delegate is then skipped; the null-task "Update" asks for a refresh at once.
    passToMainDelegate = dynamic_cast<BackupSendTaskDelegate*>(mainWindow);
    if (passToMainDelegate)
        passToMainDelegate->runTask(nullptr, QStringLiteral("Update"), true);
}

void BackupViewController::resetAndReloadTaskTable()
{
    // The name chosen for Modify is kept: an encrypted task's password may still be awaited,
    // and the answer finds its task again by that name.
    reloadTaskTable();
}

MyCell* BackupViewController::cellAt(int row) const
{
    return static_cast<MyCell*>(cellWidgetAt(row));
}

BackupTableRowView* BackupViewController::rowViewAt(int row) const
{
    return static_cast<BackupTableRowView*>(rowWidgetAt(row));
}

QWidget* BackupViewController::createRowView(QWidget* parent)
{
    return new BackupTableRowView(parent);
}

TaskCellBase* BackupViewController::createCell(QWidget* row)
{
    auto* cell = new MyCell(row);
    cell->myDelegate = this;
    return cell;
}

void BackupViewController::sendTask(const TaskInfoPtr& task, const QString& action)
{
    // The prefix test matches both "Add" and "AddDo". The task is kept so `reopenTaskEditor` can
    // tell that a task it is given is the one this page handed over.
    if (action.startsWith(QLatin1String("Add"))) {
        handedOver_ = task;
        revealNextNewTask();
    }
    if (passToMainDelegate)
        passToMainDelegate->runTask(task, action, true);
}

UtilityFunctions::NewIdentity BackupViewController::giveDriveIdentity(const QString& file, const QString& editedTask)
{
    if (passToMainDelegate)
        return passToMainDelegate->giveDriveIdentity(file, editedTask);
    // Without a delegate, the identity is written to the file directly, with no edited task taken
    // into account.
    return UtilityFunctions::writeNewIdentity(file);
}

void BackupViewController::backupRow(MyCell* cell)
{
    const TaskInfoPtr task = cell ? taskNamed(cell->taskName()) : nullptr;
    if (task && passToMainDelegate)
        passToMainDelegate->runTask(task, QStringLiteral("Backup"), true);
}

void BackupViewController::modifyRow(MyCell* cell)
{
    if (!cell)
        return;
    const QString name = cell->taskName();
    // The volume paths are refreshed before the editor reads the task.
    if (passToMainDelegate)
        passToMainDelegate->updateTaskVolumePaths(true);
    selectedTaskName_ = name;
    modifySelectedTask();
}

void BackupViewController::modifySelectedTask()
{
    const TaskInfoPtr task = taskNamed(selectedTaskName_);
    if (!task)
        return;
    // Any other function opens the editor at once; for function 3, `sendPassword` resumes by
    // looking up `selectedTaskName_`.
    if (task->function != 3) {
        openEditor(task);
        return;
    }
    auto* prompt = new getPasswordViewController(window());
    prompt->myDelegate = this;
    prompt_ = prompt;
    prompt->present();
}

void BackupViewController::sendPassword(const QString& password)
{
    const TaskInfoPtr task = taskNamed(selectedTaskName_);
    if (!task)
        return; // deleted while the prompt was up
    if (password == task->password) {
        openEditor(task);
        return;
    }
    // A wrong password only shows the error; the user has to choose Modify again to retry.
    UtilityFunctions::showMessageView(this, tr("Error"), QStringLiteral("ic_log_fail"), tr("Incorrect password"), false);
}

void BackupViewController::openEditor(const TaskInfoPtr& task)
{
    auto* editor = new AddTaskBoxViewController(window(), task);
    editor->boxDelegate = this;
    editor_ = editor;
    editor->present();
}

void BackupViewController::addTask()
{
    openEditor(nullptr);
}

bool BackupViewController::reopenTaskEditor(const TaskInfoPtr& typed, const QString& action)
{
    if (!typed || typed != handedOver_)
        return false;
    handedOver_ = nullptr;
    openEditor(nullptr);
    if (editor_)
        editor_->fillWithTyped(typed, action == QLatin1String("AddDo"));
    return true;
}

void BackupViewController::deleteRow(MyCell* cell)
{
    const TaskInfoPtr task = cell ? taskNamed(cell->taskName()) : nullptr;
    if (!task)
        return;
    // The name is stored because the answer to the confirmation arrives later, in `btnClicked`.
    deleteTaskName_ = task->taskName;
    UtilityFunctions::showMessageView(this, QString(), QStringLiteral("ic_log_lable"),
                                      tr("Are you sure you want to delete?"), true);
}

void BackupViewController::btnClicked(int index)
{
    // Only button 0 confirms; any other answer leaves the stored name untouched.
    if (index != 0)
        return;
    const QString name = deleteTaskName_;
    deleteTaskName_.clear();
    const TaskInfoPtr task = taskNamed(name);
    if (!task)
        return;
    if (passToMainDelegate)
        passToMainDelegate->runTask(task, QStringLiteral("Delete"), true);
    moreInfoTaskName_ = QString();
    // When the deleted task is the one stored under "RunningOTBTask", the delegate is asked to
    // disable it as well.
    const QVariant running = QSettings().value(QStringLiteral("RunningOTBTask"));
    if (running.isValid() && running.toString() == name && passToMainDelegate)
        passToMainDelegate->disableOtb();
}

void BackupViewController::openMoreInfo(const QString& taskName)
{
    // An empty name closes the panel; a name with no task keeps the current choice, but the table
    // is reloaded either way.
    if (taskName.isEmpty())
        moreInfoTaskName_ = QString();
    else if (taskNamed(taskName))
        moreInfoTaskName_ = taskName;
    resetAndReloadTaskTable();
}

void BackupViewController::closeMoreInfo()
{
    moreInfoTaskName_ = QString();
    resetAndReloadTaskTable();
}
