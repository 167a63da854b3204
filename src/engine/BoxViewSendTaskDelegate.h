#pragma once

#include "TaskInfo.h"
#include "UtilityFunctions.h"

#include <QString>

// The task editor's answer to the page that opened it: the task and "Add", "AddDo", "Modify" or "ModifyDo".
class BoxViewSendTaskDelegate {
public:
    virtual ~BoxViewSendTaskDelegate() = default;
    virtual void sendTask(const TaskInfoPtr& task, const QString& action) = 0;
    // A folder was chosen on a drive whose identity file `file` shows none: give the drive an
    // identity (TaskController::giveDriveIdentity) for the task the editor edits (`editedTask`,
    // empty while it adds one).
    virtual UtilityFunctions::NewIdentity giveDriveIdentity(const QString& file, const QString& editedTask) = 0;
};
