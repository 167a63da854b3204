#pragma once

#include "TaskInfo.h"
#include "UtilityFunctions.h"

#include <QString>

// What the One-Touch Backup page asks of the main window.
class OtbSendTaskDelegate {
public:
    virtual ~OtbSendTaskDelegate() = default;
    // "OtbChange" (bind the task of that name), "Update", "DisableAll", "StartOTB"; other words do nothing.
    virtual void otbAction(const TaskInfoPtr& task, const QString& action) = 0;
    virtual void runTask(const TaskInfoPtr& task, const QString& action, bool useProgress) = 0;
    // The task editor asks for an identity for a drive that shows none (TaskController::giveDriveIdentity).
    virtual UtilityFunctions::NewIdentity giveDriveIdentity(const QString& file, const QString& editedTask) = 0;
};
